#pragma once

#include "net/CActor.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tolvane {

// An actor that parses HTTP/1.1 requests (GET and POST, pipelined, in any
// number of pieces) and writes HTTP/1.1 responses; the concrete actor
// answers the requests. A request that cannot be served is answered with
// an error status and the connection ends once the answer has gone.
class CHttpActor : public CActor {
public:
    using HeaderMap = std::map<std::string, std::string>;

    static constexpr size_t MAX_HEAD_SIZE = 16u << 10;
    static constexpr uint32_t MAX_BODY_SIZE = 16u << 20;

    enum STATE : int {
        STATE_RESET = 0,
        STATE_METHOD = 1,
        STATE_PATH = 2,
        STATE_VERSION = 3,
        STATE_HEADERS = 4,
        STATE_BODY = 5,
    };

    CHttpActor(SocketHandle socket, std::string peerAddress);
    ~CHttpActor() override;

    bool onReceive(const char* data, size_t length) override;
    bool isFinished() const override { return false; }
    virtual void sendOk(const char* body, size_t length);
    // A status of digits alone ("200") gets its reason phrase.
    virtual void writeResponse(const std::string& status, const char* body, size_t length, bool keepAlive,
                               const HeaderMap& headers);
    virtual void sendResponse(const std::string& status, const char* body, size_t length, bool keepAlive);
    virtual void onGet(const std::string& path) = 0;
    // The body has a zero byte after its length.
    virtual void onPost(const std::string& path, const char* body, uint32_t length) = 0;

    // The request's headers, names lower-cased (valid inside the handlers).
    const HeaderMap& getRequestHeaders() const { return m_headers; }
    STATE getState() const { return m_state; }

    // "200 OK", "404 Not Found"; the text itself when it is no known code.
    static std::string statusLine(const std::string& status);
    // The clock the Date header reads (seconds since 1970); nullptr puts the
    // wall clock back. For scripted runs.
    using TimeSource = int64_t (*)();
    static void setTimeSource(TimeSource source);

private:
    void reset();
    // Answers the request as faulty and ends the connection.
    void fail(const std::string& status);
    bool endOfLine();
    bool endOfHead();
    void dispatch();

    STATE m_state = STATE_RESET;
    std::string m_method;
    bool m_isPost = false;
    std::string m_path;
    std::string m_version;
    bool m_crSeen = false;
    std::string m_line;
    std::vector<std::string> m_headerLines;
    HeaderMap m_headers;
    uint32_t m_contentLength = 0;
    uint32_t m_received = 0;
    std::vector<char> m_body;
    size_t m_headSize = 0;
    // A GET that announced a body: its bytes are dropped, not parsed.
    bool m_discardBody = false;
};

} // namespace tolvane
