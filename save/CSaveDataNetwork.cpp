// The network save exchange ("unison"): info, then a download or an upload.
#include "save/CSaveData.h"

#include "foundation/CBinaryStream.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/CFile.h"
#include "foundation/CFileName.h"
#include "foundation/CMemory.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "foundation/FilePaths.h"
#include "foundation/MultibyteString.h"
#include "foundation/Encoding.h"
#include "net/CHttpSocket.h"
#include "net/CMimeMultiPart.h"
#include "net/CUrl.h"
#include "platform/IClock.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace tolvane {

namespace {

// These literals are UTF-8 and reach the caller through engineText. A text the server sends after
// "NG" is returned as it came, without that conversion.
const char CONNECT_FAILED[] = "サーバへの接続に失敗しました";
const char EXCHANGE_FAILED[] = "サーバとの通信中に問題が発生しました";
const char BAD_INFO_REPLY[] = "情報取得中にサーバが不正な応答を返しました";
const char FILE_NOT_OPENED[] = "指定されたファイルが開けません";
const char BAD_UPLOAD_REPLY[] = "アップロード中にサーバが不正な応答を返しました";

// A message in the engine charset.
std::string engineText(std::string_view utf8)
{
    switch (getEngineCharset()) {
    case CHARSET_SHIFT_JIS:
        return utf8ToSjis(utf8);
    case CHARSET_EUC_JP:
        return unicodeToEuc(utf8ToUnicode(utf8));
    default:
        return std::string(utf8);
    }
}

// A socket whose received bytes are noted, so that a silent server can be
// told from a slow one.
class CWatchedHttpSocket : public CHttpSocket {
public:
    using CHttpSocket::CHttpSocket;
    // A clock reading, not a duration. The overrides below move it when bytes arrive; runRequest
    // sets it at the start and whenever queued bytes have gone out.
    uint32_t lastProgress = 0;

    bool receive(std::unique_ptr<char[]>& buffer, uint32_t& length) override
    {
        bool failed = CHttpSocket::receive(buffer, length);
        // Judged by the length alone, even when the base call reports a failure. A poll that
        // brings nothing leaves the time as it was, so empty rounds count as silence.
        if (length)
            lastProgress = IClock::current().now();
        return failed;
    }
    bool receiveInto(char* buffer, uint32_t capacity, uint32_t& length) override
    {
        bool failed = CHttpSocket::receiveInto(buffer, capacity, length);
        if (length)
            lastProgress = IClock::current().now();
        return failed;
    }
};

struct Reply {
    // Empty when the request went through; else the message.
    std::string error;
    // Stays 0 until a response has come in. The info and upload steps judge the body instead; the
    // download step also asks for 200.
    int status = 0;
    std::string body;
};

// One request of the exchange, driven to its end with 1 ms sleeps. Bounded
// twice: a server silent for SILENCE_MS, or one that takes TOTAL_MS in all,
// ends it.
Reply runRequest(const CUrl& url, const std::string& target, const std::string* body,
                 const CHttpSocket::HeaderMap& headers)
{
    Reply reply;
    CWatchedHttpSocket socket(url.getHost(), url.getPort());
    socket.setNonBlocking();
    socket.setRequestHeaders(headers);
    // The pointer picks the request: null means a GET, while an empty string still goes through
    // sendRequest.
    bool failed = body ? socket.sendRequest(target, body->data(), static_cast<uint32_t>(body->size()))
                       : socket.sendGet(target);
    if (failed) {
        reply.error = CONNECT_FAILED;
        return reply;
    }
    IClock& clock = IClock::current();
    const uint32_t started = clock.now();
    // Silence is measured from the same moment as the total. Left at 0, the field would be
    // compared with the clock's running value and could end the exchange in the first round.
    socket.lastProgress = started;
    // The overrides see incoming bytes only, so progress in sending is read from a change in this
    // size.
    uint32_t pending = socket.getPendingSendSize();
    for (;;) {
        // Reading begins once the send queue is empty. Until then each round just pushes the
        // remaining bytes.
        if (socket.getPendingSendSize() != 0) {
            if (socket.connectAndSend()) {
                reply.error = EXCHANGE_FAILED;
                return reply;
            }
            if (socket.getPendingSendSize() != pending) {
                pending = socket.getPendingSendSize();
                socket.lastProgress = clock.now();
            }
        } else {
            std::unique_ptr<char[]> received;
            uint32_t length = 0;
            if (socket.receiveResponse(received, length)) {
                reply.error = EXCHANGE_FAILED;
                return reply;
            }
            // No failure and no buffer means the response is not complete yet, so the loop goes
            // on. A buffer of length 0 is a complete, empty response.
            if (received) {
                reply.status = socket.getStatusCode();
                reply.body.assign(received.get(), length);
                return reply;
            }
        }
        uint32_t now = clock.now();
        // Checked after the round's work, so a response completed in this round is returned even
        // if a limit has just been reached.
        if (clockDiff(now, socket.lastProgress) >= static_cast<int32_t>(CSaveData::NETWORK_SILENCE_MS) ||
            clockDiff(now, started) >= static_cast<int32_t>(CSaveData::NETWORK_TOTAL_MS)) {
            reply.error = EXCHANGE_FAILED;
            return reply;
        }
        clock.sleep(1);
    }
}

// The server answers in comma-separated fields: "OK,1000" gives "OK" and "1000".
std::vector<std::string> fields(const std::string& text)
{
    std::vector<std::string> out;
    splitString(text, ",", out, getEngineCharset());
    return out;
}

// A name that stays inside the save folder: relative, no ".." step.
bool staysInFolder(const std::string& name)
{
    if (name.empty() || isAbsolutePath(name) || name[0] == ':')
        return false;
    // One separator is enough for the loop below. The charset matters because in Shift_JIS the
    // backslash byte can be the second half of a character.
    std::string path = replaceAll(name, "\\", "/", getEngineCharset());
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Whole steps are compared: "a/../b" is refused at its second step, while "a..b" is one
        // step and passes. A trailing slash just gives an empty last step.
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

std::string CSaveData::syncNetworkSave(const std::string& file, const std::string& server,
                                       const std::string& appname, const std::string& id,
                                       const std::string& pass)
{
    // The side with the later file time wins. The result is empty when the exchange succeeded or
    // nothing had to be done, else a message to show.
    CUrl url(server);
    // The password goes in the query: never to a server it would reach in
    // clear while the game maker asked for https.
    if (!url.isValid() || !url.isPlainHttp())
        return engineText(CONNECT_FAILED);
    if (!staysInFolder(file))
        return engineText(FILE_NOT_OPENED);
    const int charset = getEngineCharset();
    const std::string namePart = CFileName(file).getName();
    // Starts with "&" because it is appended to "?mode=info" or "?mode=down". The encoding keeps
    // an "&" or "=" inside a value from being taken as a new parameter.
    const std::string query = "&appname=" + urlEncode(appname) + "&id=" + urlEncode(id) +
                              "&pass=" + urlEncode(pass) + "&filename=" + urlEncode(namePart);
    std::string base = url.getRequestPath();
    // The server's own path, without a query it may carry.
    base = base.substr(0, base.find('?'));

    Reply info = runRequest(url, base + "?mode=info" + query, nullptr, {});
    if (!info.error.empty())
        return engineText(info.error);
    std::vector<std::string> infoFields = fields(info.body);
    // Tested before the general check, so that the server's own reason reaches the caller. An "NG"
    // without a second field falls through to BAD_INFO_REPLY.
    if (infoFields.size() >= 2 && infoFields[0] == "NG")
        return infoFields[1];
    if (infoFields.size() < 2 || infoFields[0] != "OK")
        return engineText(BAD_INFO_REPLY);
    const long long serverTime = std::atoll(infoFields[1].c_str());

    const std::string local =
        resolveInFolder(CDynamicVariables::getInstance()->getString("SaveDataPath"), file, charset);
    const long long localTime = static_cast<long long>(getFileModifiedTime(nullptr, local, charset));

    // With a server time of 200 and a local time of 100 the file is downloaded; with 100 and 200
    // it is uploaded; equal times transfer nothing.
    if (serverTime > localTime) {
        Reply down = runRequest(url, base + "?mode=down" + query, nullptr, {});
        // Only a whole "200" body replaces the file, and in one step.
        if (!down.error.empty() || down.status != 200 ||
            writeFileAtomically(local, down.body.data(), down.body.size(), charset))
            return engineText(EXCHANGE_FAILED);
        return {};
    }
    if (serverTime == localTime)
        return {};

    CFile opened;
    if (opened.open(local))
        return engineText(FILE_NOT_OPENED);
    int64_t size = opened.getSize();
    // A negative size has to be turned away before the casts below, where -1 would become a huge
    // unsigned number.
    if (size < 0 || size > static_cast<int64_t>(CHttpSocket::MAX_MEMORY_BODY))
        return engineText(FILE_NOT_OPENED);
    // The extra byte keeps the allocation from being empty for an empty file. It is not part of
    // the data: the CMemory below is given the count actually read.
    CMemory::Buffer buffer(new uint8_t[static_cast<size_t>(size) + 1]);
    size_t got = size > 0 ? opened.read(buffer.get(), static_cast<size_t>(size)) : 0;
    // A short read ends the upload here, so a partial file is not sent.
    if (got != static_cast<size_t>(size))
        return engineText(FILE_NOT_OPENED);
    auto data = std::make_shared<CMemory>(buffer, 0, static_cast<uint32_t>(got));

    MultiPartList parts;
    // The upload carries its mode and login in form fields instead of the query. The file time
    // sent is the value just compared with the server's.
    const std::pair<const char*, std::string> texts[] = {
        {"mode", "up"}, {"appname", appname}, {"id", id}, {"pass", pass}, {"filename", namePart},
        {"filetime", std::to_string(localTime)},
    };
    std::string header;
    for (const auto& [name, value] : texts) {
        CMimeMultiPart::makeFormDataHeader(name, "", header);
        parts.push_back(CMimeMultiPart::createTextPart(header, value));
    }
    if (CMimeMultiPart::makeFormDataHeader("file", file, header))
        return engineText(FILE_NOT_OPENED);
    parts.push_back(CMimeMultiPart::createDataPart(header + "\r\nContent-Type: application/octet-stream", data));
    CBinaryStream stream;
    std::string boundary;
    // Fills in the boundary as well as the stream, so it must run before the request header that
    // names the boundary is put together.
    if (writeMultipartBody(stream, boundary, parts))
        return engineText(FILE_NOT_OPENED);
    std::shared_ptr<CMemory> memory = stream.getMemory();
    // Built from pointer and size, so zero bytes in the save file survive. The string outlives
    // runRequest, which takes a pointer to it.
    std::string body = memory ? std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize())
                              : std::string();
    // Uses the request path as given, while the info and download requests cut its query off to
    // add their own.
    Reply up = runRequest(url, url.getRequestPath(), &body,
                          {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
    if (!up.error.empty())
        return engineText(up.error);
    std::vector<std::string> upFields = fields(up.body);
    if (upFields.size() >= 2 && upFields[0] == "NG")
        return upFields[1];
    // One field is enough here, unlike the info reply, which must also bring a time.
    if (!upFields.empty() && upFields[0] == "OK")
        return {};
    return engineText(BAD_UPLOAD_REPLY);
}

} // namespace tolvane
