/*
 * Parses HTTP requests byte by byte and builds the responses. onReceive sorts head bytes into
 * members by m_state, endOfLine closes each line, endOfHead turns the gathered lines into headers
 * and checks the body's length, and dispatch calls the handler or first waits for the counted
 * body. The whole parse state sits in members, so a request may be split anywhere between calls.
 * After a request the state is STATE_RESET, and the members are cleared only when the next byte
 * comes. A faulty request goes through fail, which sets m_closeWhenSent and so stops the parsing.
 */
#include "net/CHttpActor.h"

#include "platform/NetSocket.h"

#include <algorithm>

namespace tolvane {

namespace {

// One clock shared by all actors; while it is null, writeResponse reads the wall clock.
CHttpActor::TimeSource timeSource = nullptr;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), lower);
    return text;
}

} // namespace

CHttpActor::CHttpActor(SocketHandle socket, std::string peerAddress) : CActor(socket, std::move(peerAddress))
{
}

CHttpActor::~CHttpActor() = default;

void CHttpActor::setTimeSource(TimeSource source)
{
    timeSource = source;
}

void CHttpActor::reset()
{
    m_method.clear();
    m_isPost = false;
    m_path.clear();
    m_version.clear();
    m_crSeen = false;
    m_line.clear();
    m_headerLines.clear();
    m_headers.clear();
    m_contentLength = 0;
    m_received = 0;
    m_body.clear();
    m_body.shrink_to_fit();
    m_headSize = 0;
    m_discardBody = false;
    m_state = STATE_METHOD;
}

void CHttpActor::fail(const std::string& status)
{
    std::string line = statusLine(status);
    // Skips the three digits and the blank, so "400 Bad Request" gives the body "Bad Request" and
    // a newline. The min keeps substr in range for a shorter text.
    std::string body = line.substr(std::min(line.size(), size_t{4})) + "\n";
    writeResponse(status, body.data(), body.size(), false, {{"Content-Type", "text/plain"}});
    // Set here as well, since writeResponse is virtual and an override need not set it.
    m_closeWhenSent = true;
}

bool CHttpActor::onReceive(const char* data, size_t length)
{
    size_t at = 0;
    // Once a closing answer is queued, the bytes left in this piece are ignored, further pipelined
    // requests included.
    while (at < length && !m_closeWhenSent) {
        if (m_state == STATE_RESET)
            reset();
        if (m_state == STATE_BODY) {
            // Counted bytes, whatever they hold (zero bytes included).
            size_t take = std::min<size_t>(length - at, m_contentLength - m_received);
            if (!m_discardBody)
                m_body.insert(m_body.end(), data + at, data + at + take);
            m_received += static_cast<uint32_t>(take);
            at += take;
            if (m_received == m_contentLength) {
                if (m_discardBody) {
                    m_state = STATE_RESET;
                } else {
                    // This byte lies past m_received, so the length given to onPost does not count
                    // it.
                    m_body.push_back('\0');
                    std::vector<char> body = std::move(m_body);
                    std::string path = m_path;
                    // The state moves on before the handler runs; the body and path it gets are
                    // locals and stay valid through the call.
                    m_state = STATE_RESET;
                    onPost(path, body.data(), m_received);
                }
            }
            continue;
        }
        char c = data[at++];
        // Line ends count too, so the 16385th byte of one head brings the 431.
        if (++m_headSize > MAX_HEAD_SIZE) {
            fail("431");
            break;
        }
        // The flag outlives the call, so a CR that ends one piece still pairs with the LF that
        // opens the next.
        if (m_crSeen) {
            m_crSeen = false;
            if (c != '\n') {
                fail("400");
                break;
            }
            if (!endOfLine())
                break;
            continue;
        }
        if (c == '\r') {
            m_crSeen = true;
            continue;
        }
        if (c == '\n' || c == '\0') {
            fail("400");
            break;
        }
        switch (m_state) {
        case STATE_METHOD:
            if (c != ' ') {
                // Upper-casing each letter makes "get" pass as GET.
                m_method += upper(c);
                break;
            }
            if (m_method == "GET" || m_method == "POST") {
                m_isPost = m_method == "POST";
                m_state = STATE_PATH;
            } else {
                fail(m_method.empty() ? "400" : "501");
            }
            break;
        case STATE_PATH:
            if (c != ' ')
                m_path += c;
            else if (m_path.empty())
                fail("400");
            else
                m_state = STATE_VERSION;
            break;
        case STATE_VERSION:
            m_version += c;
            break;
        default:
            m_line += c;
            break;
        }
    }
    return false;
}

// False means that fail has been called and the caller must stop; true means go on reading, also
// after a complete head.
bool CHttpActor::endOfLine()
{
    switch (m_state) {
    case STATE_METHOD:
        // Blank lines before a request are passed over.
        if (m_method.empty()) {
            // Blank lines do not count towards the head limit of the request after them.
            m_headSize = 0;
            return true;
        }
        fail("400");
        return false;
    case STATE_PATH:
        fail("400");
        return false;
    case STATE_VERSION:
        if (m_version.empty()) {
            fail("400");
            return false;
        }
        m_state = STATE_HEADERS;
        return true;
    default:
        break;
    }
    if (m_line.empty())
        return endOfHead();
    if (isBlank(m_line[0])) {
        // A continuation with no header line before it cannot be placed.
        if (m_headerLines.empty()) {
            fail("400");
            return false;
        }
        size_t start = m_line.find_first_not_of(" \t");
        if (start != std::string::npos)
            m_headerLines.back() += m_line.substr(start);
    } else {
        m_headerLines.push_back(m_line);
    }
    m_line.clear();
    return true;
}

bool CHttpActor::endOfHead()
{
    // Lines are split only now, because a continuation could still have added to the last one
    // until the head ended.
    for (const std::string& line : m_headerLines) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            fail("400");
            return false;
        }
        std::string value = line.substr(colon + 1);
        size_t start = value.find_first_not_of(" \t");
        size_t end = value.find_last_not_of(" \t");
        // A line "Host:  a b " is stored as "host" with the value "a b"; a value of blanks alone
        // becomes empty.
        value = start == std::string::npos ? std::string() : value.substr(start, end - start + 1);
        m_headers[lowered(line.substr(0, colon))] = value;
    }
    // No chunked bodies here: their end could not be told.
    if (m_headers.count("transfer-encoding")) {
        fail("501");
        return false;
    }
    auto length = m_headers.find("content-length");
    bool hasLength = length != m_headers.end();
    uint64_t size = 0;
    if (hasLength) {
        const std::string& text = length->second;
        // At most twelve digits keep stoull far from overflow, and a sign or blank fails the digit
        // test.
        if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
            fail("400");
            return false;
        }
        size = std::stoull(text);
        if (size > MAX_BODY_SIZE) {
            fail("413");
            return false;
        }
    }
    // A POST must announce its length, 0 included; a GET may leave it out and is then taken to
    // have no body.
    if (m_isPost && !hasLength) {
        fail("400");
        return false;
    }
    m_contentLength = static_cast<uint32_t>(size);
    m_received = 0;
    m_line.clear();
    dispatch();
    return true;
}

void CHttpActor::dispatch()
{
    std::string path = m_path;
    if (!m_isPost) {
        // The state is set before onGet runs, and the answer is queued before the announced body
        // has been skipped.
        m_discardBody = m_contentLength > 0;
        m_state = m_discardBody ? STATE_BODY : STATE_RESET;
        onGet(path);
        return;
    }
    if (m_contentLength == 0) {
        m_state = STATE_RESET;
        onPost(path, "", 0);
        return;
    }
    // The length is a claim: the buffer grows with the bytes that come.
    m_body.clear();
    // A claim of 100 reserves 101 bytes, the zero byte included, while a claim of 16 MiB reserves
    // only 65536 at first.
    m_body.reserve(std::min<size_t>(size_t{m_contentLength} + 1, 64u << 10));
    m_state = STATE_BODY;
}

std::string CHttpActor::statusLine(const std::string& status)
{
    static const std::map<std::string, std::string> reasons = {
        {"200", "OK"},
        {"400", "Bad Request"},
        {"403", "Forbidden"},
        {"404", "Not Found"},
        {"413", "Content Too Large"},
        {"431", "Request Header Fields Too Large"},
        {"500", "Internal Server Error"},
        {"501", "Not Implemented"},
    };
    // "404" becomes "404 Not Found", while "200 OK" is not a key and comes back as it is.
    auto it = reasons.find(status);
    return it == reasons.end() ? status : status + " " + it->second;
}

void CHttpActor::sendOk(const char* body, size_t length)
{
    sendResponse("200 OK", body, length, true);
}

void CHttpActor::sendResponse(const std::string& status, const char* body, size_t length, bool keepAlive)
{
    writeResponse(status, body, length, keepAlive, {});
}

void CHttpActor::writeResponse(const std::string& status, const char* body, size_t length, bool keepAlive,
                               const HeaderMap& headers)
{
    std::string head;
    head.reserve(256);
    head += "HTTP/1.1 ";
    head += statusLine(status);
    head += "\r\nDate: ";
    head += netHttpDate(timeSource ? timeSource() : netWallClockSeconds());
    head += keepAlive ? "\r\nConnection: Keep-Alive" : "\r\nConnection: close";
    head += "\r\nContent-Length: ";
    head += std::to_string(length);
    head += "\r\n";
    bool hasType = false;
    for (const auto& [name, value] : headers) {
        // Names compare in lower case, so a caller's "content-type" also holds back the default
        // type.
        hasType = hasType || lowered(name) == "content-type";
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    if (!hasType)
        head += "Content-Type: text/html\r\n";
    head += "\r\n";
    std::vector<char> bytes;
    bytes.reserve(head.size() + length);
    bytes.insert(bytes.end(), head.begin(), head.end());
    if (body && length)
        bytes.insert(bytes.end(), body, body + length);
    queueOutput(std::move(bytes));
    if (!keepAlive)
        m_closeWhenSent = true;
}

} // namespace tolvane
