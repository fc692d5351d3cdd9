/*
 * Sends HTTP requests over the inherited socket and parses the responses into memory or a download
 * file. sendRequest queues a request; receiveResponse is then called repeatedly, moving m_state
 * from head through body to PARSE_COMPLETE, where complete hands over the result. request wraps
 * both in a blocking loop. m_current and m_currentLength mark the unread bytes, which lie in the
 * newest of m_buffers, in m_scratch or in m_body, so that memory must outlive them. A malformed
 * response goes through fail, which drops the parse state and closes the socket.
 */
#include "net/CHttpSocket.h"

#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "net/CUrl.h"
#include "platform/IClock.h"

#include <cstring>
#include <limits>

namespace tolvane {

namespace {

// How much one response step takes in before it hands the frame back.
constexpr size_t MAX_BYTES_PER_STEP = 8u << 20;
// Bounds what m_line may gather for a size line or a chunk's end, line break included.
constexpr size_t MAX_CHUNK_LINE = 4096;

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isTokenChar(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    // Setting bit 0x20 maps upper case to lower, so one range covers both: 'A' is 0x41 and becomes
    // 0x61.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    // strchr also finds the string's closing zero, so a zero byte has to be ruled out separately.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool isToken(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!isTokenChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool hasLineBreakOrNul(const std::string& text)
{
    // The explicit length 3 keeps the zero byte in the set; without it the string would end before
    // that byte.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Blanks and control bytes would end or split the request line.
std::string encodeTarget(const std::string& target)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (char c : target) {
        unsigned char b = static_cast<unsigned char>(c);
        // A blank becomes "%20" and 0x7F becomes "%7F". A '%' passes unchanged, so a path that is
        // already escaped is not escaped twice.
        if (b <= 0x20 || b == 0x7F) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Decimal digits only, without overflow.
bool parseDecimal(const std::string& text, uint64_t& value)
{
    // Nineteen digits give at most 9999999999999999999, which fits in 64 bits; twenty might not.
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Hexadecimal digits, then nothing but blanks and an extension after ';'.
bool parseChunkSize(const std::string& line, uint64_t& value)
{
    value = 0;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        char c = line[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Sixteen hexadecimal digits fill 64 bits, so a seventeenth is refused, leading zeros
        // included.
        if (i >= 16)
            return false;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    // For "1A;x=1" the value is 26 and i is 2 here; the ';' then satisfies the last test. A line
    // without a leading digit fails.
    if (i == 0 || value > CHttpSocket::MAX_CHUNK_SIZE)
        return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i == line.size() || line[i] == ';';
}

std::string trimBlanks(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

} // namespace

// Port 0 selects the HTTP default, 80.
CHttpSocket::CHttpSocket(std::string host, int port)
    : CClientSocket(std::move(host), port == 0 ? 80 : port), m_charset(getEngineCharset())
{
}

// Dropping everything also removes the file of a download that was cut short.
CHttpSocket::~CHttpSocket()
{
    reset(true);
}

bool CHttpSocket::get(const std::string& path, std::unique_ptr<char[]>& body)
{
    uint32_t length = 0;
    return request(path, nullptr, 0, body, length);
}

bool CHttpSocket::getWithSize(const std::string& path, std::unique_ptr<char[]>& body, uint32_t& length)
{
    return request(path, nullptr, 0, body, length);
}

bool CHttpSocket::post(const std::string& path, const char* data, uint32_t size, std::unique_ptr<char[]>& body)
{
    uint32_t length = 0;
    // A non-null data pointer is what makes the request a POST, so null data becomes an empty
    // string.
    return request(path, data ? data : "", size, body, length);
}

// Blocks until the response is complete or a step fails, sleeping between steps.
bool CHttpSocket::request(const std::string& path, const char* data, uint32_t size, std::unique_ptr<char[]>& body,
                          uint32_t& length)
{
    body.reset();
    length = 0;
    IClock& clock = IClock::current();
    if (sendRequest(path, data, size))
        return true;
    // Noted before the loop, since complete clears m_downloadPath to show that the download is
    // done.
    bool download = !m_downloadPath.empty();
    for (;;) {
        // A redirect queues its request again.
        while (getPendingSendSize() != 0) {
            clock.sleep(1);
            if (connectAndSend())
                return true;
        }
        clock.sleep(1);
        if (receiveResponse(body, length))
            return true;
        // A finished memory response gives a non-null body even when it is empty, because complete
        // still allocates the closing zero byte.
        if (download ? m_downloadPath.empty() : body != nullptr)
            return false;
    }
}

bool CHttpSocket::sendGet(const std::string& path)
{
    return sendRequest(path, nullptr, 0);
}

bool CHttpSocket::sendRequest(const std::string& path, const char* body, uint32_t size)
{
    // Outside text must never add lines of its own to the request.
    bool hostBad = m_host.empty();
    for (char c : m_host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            hostBad = true;
    bool bad = hostBad || hasLineBreakOrNul(m_userAgent);
    for (const auto& [key, value] : m_requestHeaders)
        if (!isToken(key) || hasLineBreakOrNul(value))
            bad = true;
    if (bad) {
        setError(ERROR_BAD_REQUEST_HEADER, 0);
        return true;
    }
    // The target always starts with a slash: "a b" goes out as "/a%20b".
    std::string target = encodeTarget(!path.empty() && path[0] == '/' ? path : "/" + path);
    // A colon means an IPv6 address, which needs brackets to keep it apart from the port: "::1"
    // with port 8080 gives "[::1]:8080".
    std::string host = m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    if (m_port != 80)
        host += ":" + std::to_string(m_port);
    std::string text = std::string(body ? "POST " : "GET ") + target + " HTTP/1.1\r\nHost: " + host +
                       "\r\nUser-Agent: " + m_userAgent + "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    if (body)
        text += "Content-Length: " + std::to_string(size) + "\r\n";
    for (const auto& [key, value] : m_requestHeaders)
        text += key + ": " + value + "\r\n";
    text += "\r\n";
    uint64_t total = text.size() + (body ? size : 0);
    if (total > std::numeric_limits<uint32_t>::max()) {
        setError(ERROR_BAD_REQUEST_HEADER, 0);
        return true;
    }
    // Head and body share one buffer, so a request is a single queue entry whose size fits the
    // 32-bit count checked above.
    std::unique_ptr<char[]> buffer(new char[total]);
    std::memcpy(buffer.get(), text.data(), text.size());
    if (body && size)
        std::memcpy(buffer.get() + text.size(), body, size);
    // Kept as the base against which a relative redirect is resolved.
    m_target = target;
    // The count starts again with a caller's own request but runs on along a chain of redirects.
    if (!m_redirecting)
        m_redirects = 0;
    if (send(std::move(buffer), static_cast<uint32_t>(total)))
        return true;
    // startBody follows a redirect only when this is false, so a POST is not repeated elsewhere.
    m_lastWasPost = body != nullptr;
    return false;
}

uint64_t CHttpSocket::getHeldBufferBytes() const
{
    uint64_t total = 0;
    for (const auto& buffer : m_buffers)
        total += buffer.second;
    return total + (m_scratch ? MAX_RECEIVE_CHUNK : 0);
}

// Always returns true, so the parsing methods can return it as their own failure.
bool CHttpSocket::fail(int code)
{
    reset(true);
    close();
    setError(code, 0);
    return true;
}

// With dropAll false, bytes read past the finished response are kept, as they may begin the next
// one. The state then becomes PARSE_HEAD and not PARSE_IDLE, because receiveResponse drops
// everything when it starts from idle.
void CHttpSocket::reset(bool dropAll)
{
    if (dropAll || m_currentLength == 0) {
        m_buffers.clear();
    } else {
        // m_current may point into the newest buffer, so that one has to stay.
        while (m_buffers.size() > 1)
            m_buffers.pop_front();
    }
    // A file still open here is an unfinished download and is deleted; complete clears m_file
    // first, which keeps a finished one.
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
        removeFile(m_downloadPath, m_charset);
    }
    m_state = dropAll ? PARSE_IDLE : PARSE_HEAD;
    m_head.clear();
    m_line.clear();
    m_contentLength = 0;
    m_received = 0;
    m_chunkSize = 0;
    m_bodySize = 0;
    m_fileSize = 0;
    m_pieces.clear();
    m_body.reset();
    if (dropAll) {
        m_needData = true;
        m_current = nullptr;
        m_currentLength = 0;
    }
}

// Works on the whole head gathered in m_head, blank line included, and returns false on success.
// Names are stored in lower case, which the later lookups rely on.
bool CHttpSocket::parseHead()
{
    m_responseHeaders.clear();
    size_t firstEnd = m_head.find('\n');
    size_t blank = m_head.find(' ');
    // In "HTTP/1.1 200 OK" the blank is at 8 and the number is read from 9. A blank that comes
    // only after the first line does not count, and testing firstEnd for 0 protects the index
    // before it.
    if (blank == std::string::npos || blank > firstEnd || firstEnd == 0 || m_head[firstEnd - 1] != '\r')
        return fail(ERROR_STATUS_LINE);
    char* end = nullptr;
    long status = std::strtol(m_head.c_str() + blank + 1, &end, 10);
    if (status < 100 || status > 999)
        return fail(ERROR_STATUS_LINE);
    m_statusCode = static_cast<int>(status);
    std::string lastName;
    size_t pos = firstEnd + 1;
    while (pos < m_head.size()) {
        size_t lineEnd = m_head.find('\n', pos);
        // Every line must end in CR LF; testing lineEnd == pos first keeps lineEnd - 1 from
        // reaching into the line before.
        if (lineEnd == std::string::npos || lineEnd == pos || m_head[lineEnd - 1] != '\r')
            return fail(ERROR_HEADER_LINE);
        std::string line = m_head.substr(pos, lineEnd - 1 - pos);
        pos = lineEnd + 1;
        if (line.empty())
            break;
        if (line.find('\r') != std::string::npos)
            return fail(ERROR_HEADER_LINE);
        // A leading blank continues the header before it, so there must be one.
        if (line[0] == ' ' || line[0] == '\t') {
            if (lastName.empty())
                return fail(ERROR_HEADER_NAME);
            m_responseHeaders[lastName] += trimBlanks(line);
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = lowerAscii(line.substr(0, colon));
        if (name.empty())
            return fail(ERROR_HEADER_NAME);
        std::string value = trimBlanks(line.substr(colon + 1));
        // Two lengths would join into a third ("5" and "5" into "55").
        if (name == "content-length" && m_responseHeaders.count(name))
            return fail(ERROR_REPEATED_LENGTH);
        m_responseHeaders[name] += value;
        lastName = name;
    }
    return false;
}

// Chooses how the end of the body will be found: at once, by a counted length, by chunks, or by
// the peer's close.
bool CHttpSocket::startBody()
{
    if (m_statusCode < 200) {
        // An interim answer; the real one follows.
        m_head.clear();
        return false;
    }
    auto location = m_responseHeaders.find("location");
    if (!m_lastWasPost && location != m_responseHeaders.end() &&
        (m_statusCode == 301 || m_statusCode == 302 || m_statusCode == 303 || m_statusCode == 307))
        return redirect();
    // This stands for 204 and 304, which end with their head whatever length they announce; the
    // framing branches below replace it.
    m_state = PARSE_COMPLETE;
    if (m_statusCode == 204 || m_statusCode == 304)
        return false;
    auto length = m_responseHeaders.find("content-length");
    auto encoding = m_responseHeaders.find("transfer-encoding");
    if (length != m_responseHeaders.end()) {
        // A length together with a transfer encoding would give one body two possible ends, so the
        // response fails instead of picking one.
        if (encoding != m_responseHeaders.end() || !parseDecimal(length->second, m_contentLength))
            return fail(ERROR_FRAMING);
        // A download is written out as it arrives and is not held to the memory limit.
        if (m_downloadPath.empty() && m_contentLength > MAX_MEMORY_BODY)
            return fail(ERROR_BODY_TOO_LARGE);
        m_state = m_contentLength == 0 ? PARSE_COMPLETE : PARSE_BODY;
        // The extra byte takes the zero that complete adds.
        if (m_downloadPath.empty() && m_contentLength > 0)
            m_body.reset(new char[m_contentLength + 1]);
    } else if (encoding != m_responseHeaders.end()) {
        if (encoding->second != "chunked")
            return fail(ERROR_TRANSFER_ENCODING);
        m_state = PARSE_CHUNK_SIZE;
    } else {
        m_state = PARSE_BODY_TO_CLOSE;
    }
    return false;
}

bool CHttpSocket::redirect()
{
    if (++m_redirects > MAX_REDIRECTS)
        return fail(ERROR_TOO_MANY_REDIRECTS);
    std::string hostText = m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    // Built from the current host, port and target, so it must come before those are replaced
    // below.
    CUrl base("http://" + hostText + ":" + std::to_string(m_port) + m_target);
    CUrl next(CUrl::resolve(base, m_responseHeaders["location"]));
    if (!next.isPlainHttp())
        return fail(ERROR_REDIRECT_SCHEME);
    if (!next.isValid())
        return fail(ERROR_REDIRECT_URL);
    int port = next.getPort() != 0 ? next.getPort() : 80;
    // next is already built, so the old state can go. The PARSE_IDLE left by this tells
    // receiveResponse that a redirect took place; m_downloadPath stays, so a download goes on at
    // the new address.
    reset(true);
    close();
    // Host names compare without case, and another port on the same name counts as another host.
    if (lowerAscii(next.getHost()) != lowerAscii(m_host) || port != m_port) {
        // Credentials meant for one host go to no other.
        for (auto it = m_requestHeaders.begin(); it != m_requestHeaders.end();) {
            std::string key = lowerAscii(it->first);
            if (key == "authorization" || key == "cookie" || key == "proxy-authorization")
                it = m_requestHeaders.erase(it);
            else
                ++it;
        }
    }
    m_host = next.getHost();
    m_port = port;
    // The request goes out in the polls that follow.
    m_redirecting = true;
    bool failed = sendGet(next.getRequestPath());
    m_redirecting = false;
    return failed;
}

// Body bytes take one of three ways: into m_body at m_received, as pointers in m_pieces, or into
// the download file. The whole flag only selects the error code; true as a result means the
// response has failed.
bool CHttpSocket::sinkBody(const char* data, size_t size, bool chunked, bool whole)
{
    if (size == 0)
        return false;
    if (m_downloadPath.empty()) {
        m_bodySize += size;
        // Chunked and unframed bodies announce no total, so the limit is checked as their bytes
        // arrive.
        if (m_bodySize > MAX_MEMORY_BODY)
            return fail(ERROR_BODY_TOO_LARGE);
        // With a length of 10 and 4 bytes that came behind the head, those 4 are copied to the
        // start and the other 6 are received straight at offset 4.
        if (m_body) {
            // Received in place already, unless it came with the head.
            if (data != m_body.get() + m_received)
                std::memcpy(m_body.get() + m_received, data, size);
            return false;
        }
        // No copy is made: the piece points into m_buffers, which must stay untouched until
        // complete joins the pieces.
        m_pieces.emplace_back(data, size);
        return false;
    }
    int code = chunked ? (whole ? ERROR_WRITE_CHUNK_WHOLE : ERROR_WRITE_CHUNK_PARTIAL)
                       : (whole ? ERROR_WRITE_WHOLE : ERROR_WRITE_PARTIAL);
    // The file is created with the first body bytes, so a response without a body creates none and
    // complete reports ERROR_NO_DOWNLOAD.
    if (!m_file && createFileWithDirectories(m_downloadPath, &m_file, m_charset)) {
        m_file = nullptr;
        return fail(code);
    }
    if (std::fwrite(data, 1, size, m_file) != size)
        return fail(code);
    m_fileSize += size;
    // Written bytes need no buffer: only the newest one is held.
    while (m_buffers.size() > 1)
        m_buffers.pop_front();
    return false;
}

bool CHttpSocket::complete(std::unique_ptr<char[]>& body, uint32_t& length)
{
    if (!m_downloadPath.empty()) {
        if (!m_file)
            return fail(ERROR_NO_DOWNLOAD);
        // Buffered writes may fail only at the close, so its result counts. m_file is cleared
        // before fail because reset would close it a second time, and the file is therefore
        // removed here.
        if (std::fclose(m_file) != 0) {
            m_file = nullptr;
            removeFile(m_downloadPath, m_charset);
            return fail(ERROR_WRITE_WHOLE);
        }
        m_file = nullptr;
        length = static_cast<uint32_t>(std::min<uint64_t>(m_fileSize, std::numeric_limits<uint32_t>::max()));
        // The emptied path ends the loop in request and makes the next response go to memory.
        m_downloadPath.clear();
    } else if (m_body) {
        m_body[m_received] = '\0';
        length = static_cast<uint32_t>(m_received);
        body = std::move(m_body);
    } else {
        // A response without a body also comes this way: no pieces, one zero byte and a length of
        // 0.
        std::unique_ptr<char[]> joined(new char[m_bodySize + 1]);
        size_t at = 0;
        for (const auto& [data, size] : m_pieces) {
            std::memcpy(joined.get() + at, data, size);
            at += size;
        }
        joined[at] = '\0';
        body = std::move(joined);
        length = static_cast<uint32_t>(at);
    }
    if (lowerAscii(m_responseHeaders["connection"]) == "close")
        close();
    reset(false);
    return false;
}

// Gathers one line in m_line, over several calls if need be. True means the line is whole, with CR
// LF removed. False with failed unset means the bytes ran out; with failed set, the response has
// already been dropped.
bool CHttpSocket::readLine(bool& failed, int code)
{
    failed = false;
    size_t limit = m_state == PARSE_TRAILERS ? MAX_HEAD_SIZE : MAX_CHUNK_LINE;
    const char* newline = static_cast<const char*>(std::memchr(m_current, '\n', m_currentLength));
    size_t take = newline ? static_cast<size_t>(newline - m_current) + 1 : m_currentLength;
    // Tested before appending, so a line that never ends cannot grow m_line past the limit.
    if (m_line.size() + take > limit) {
        failed = fail(code);
        return false;
    }
    m_line.append(m_current, take);
    m_current += take;
    m_currentLength -= take;
    if (!newline)
        return false;
    if (m_line.size() < 2 || m_line[m_line.size() - 2] != '\r') {
        failed = fail(code);
        return false;
    }
    m_line.resize(m_line.size() - 2);
    return true;
}

bool CHttpSocket::receiveResponse(std::unique_ptr<char[]>& body, uint32_t& length)
{
    body.reset();
    length = 0;
    if (m_state == PARSE_IDLE) {
        reset(true);
        m_state = PARSE_HEAD;
    }
    size_t taken = 0;
    for (;;) {
        if (m_state == PARSE_COMPLETE)
            return complete(body, length);
        // Bytes left over from an earlier step or response are parsed before more are read.
        if (m_currentLength == 0)
            m_needData = true;
        if (m_needData) {
            // Looked at only between reads, so a step can pass the limit by the size of its last
            // read.
            if (taken >= MAX_BYTES_PER_STEP)
                return false;
            std::unique_ptr<char[]> buffer;
            uint32_t got = 0;
            // Where the bytes can go straight to their place, no buffer is made.
            char* target = nullptr;
            uint32_t capacity = 0;
            if (!m_downloadPath.empty()) {
                // The unread bytes are used up by now and a download keeps no pieces, so nothing
                // points into these buffers any more.
                m_buffers.clear();
                if (!m_scratch)
                    m_scratch.reset(new char[MAX_RECEIVE_CHUNK]);
                target = m_scratch.get();
                capacity = MAX_RECEIVE_CHUNK;
            } else if (m_body && m_state == PARSE_BODY) {
                m_buffers.clear();
                target = m_body.get() + m_received;
                // Asking for no more than the body still lacks leaves a following response in the
                // socket. The cap of 1u << 30 keeps the cast in range.
                capacity = static_cast<uint32_t>(std::min<uint64_t>(m_contentLength - m_received, 1u << 30));
            }
            if (target ? receiveInto(target, capacity, got) : receive(buffer, got)) {
                int code = m_errorCode, system = m_systemError;
                reset(true);
                setError(code, system);
                return true;
            }
            // A read that meets the peer's close succeeds with 0 bytes, so the state has to be
            // looked at. That close completes only a body framed by it; in the other states it is
            // an error.
            if (m_connectionState == CONNECTION_CLOSED) {
                if (m_state == PARSE_BODY_TO_CLOSE) {
                    m_state = PARSE_COMPLETE;
                    continue;
                }
                reset(true);
                setError(ERROR_PEER_CLOSED, 0);
                return true;
            }
            if (got == 0)
                return false;
            taken += got;
            if (target) {
                m_current = target;
            } else {
                m_buffers.emplace_back(std::move(buffer), got);
                m_current = m_buffers.back().first.get();
            }
            m_currentLength = got;
            m_needData = false;
        }
        bool failed = false;
        switch (m_state) {
        case PARSE_HEAD: {
            size_t used = 0;
            bool done = false;
            // Going byte by byte stops right behind the blank line, so what follows in this piece
            // is left for the body.
            while (used < m_currentLength) {
                m_head += m_current[used++];
                size_t n = m_head.size();
                if (n > MAX_HEAD_SIZE)
                    return fail(ERROR_HEAD_TOO_LARGE);
                if (n >= 4 && m_head.compare(n - 4, 4, "\r\n\r\n") == 0) {
                    done = true;
                    break;
                }
            }
            m_current += used;
            m_currentLength -= used;
            if (!done)
                break;
            if (parseHead() || startBody())
                return true;
            // A redirect has queued its request on a new connection.
            if (m_state == PARSE_IDLE)
                return false;
            break;
        }
        case PARSE_BODY:
        case PARSE_CHUNK_DATA: {
            bool chunked = m_state == PARSE_CHUNK_DATA;
            // m_received counts within the current chunk or over the whole body, depending on the
            // state. Taking at most what is wanted leaves the chunk's line end or the next
            // response unread.
            uint64_t want = (chunked ? m_chunkSize : m_contentLength) - m_received;
            size_t n = static_cast<size_t>(std::min<uint64_t>(want, m_currentLength));
            if (sinkBody(m_current, n, chunked, n == m_currentLength))
                return true;
            m_current += n;
            m_currentLength -= n;
            m_received += n;
            if (m_received == (chunked ? m_chunkSize : m_contentLength))
                m_state = chunked ? PARSE_CHUNK_END : PARSE_COMPLETE;
            break;
        }
        case PARSE_BODY_TO_CLOSE:
            if (sinkBody(m_current, m_currentLength, false, true))
                return true;
            m_current += m_currentLength;
            m_currentLength = 0;
            break;
        case PARSE_CHUNK_SIZE:
            if (!readLine(failed, ERROR_CHUNK_SIZE))
                break;
            if (!parseChunkSize(m_line, m_chunkSize))
                return fail(ERROR_CHUNK_SIZE);
            m_line.clear();
            // For a size line "5" the count then runs from 0 to 5 over the data, after which the
            // line end is expected.
            m_received = 0;
            m_state = m_chunkSize == 0 ? PARSE_TRAILERS : PARSE_CHUNK_DATA;
            break;
        case PARSE_CHUNK_END:
            if (!readLine(failed, ERROR_CHUNK_END))
                break;
            // The data must be followed directly by CR LF; the empty m_line is also what the next
            // size line starts from.
            if (!m_line.empty())
                return fail(ERROR_CHUNK_END);
            m_state = PARSE_CHUNK_SIZE;
            break;
        case PARSE_TRAILERS:
            // Trailer fields are read past; an empty line ends them.
            if (!readLine(failed, ERROR_CHUNK_END))
                break;
            if (m_line.empty())
                m_state = PARSE_COMPLETE;
            m_line.clear();
            break;
        default:
            break;
        }
        // readLine has already called fail, so only the result is passed on here.
        if (failed)
            return true;
    }
}

} // namespace tolvane
