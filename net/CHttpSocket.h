#pragma once

#include "net/CClientSocket.h"

#include <cstdio>
#include <map>

namespace tolvane {

// An HTTP/1.1 client over the TCP client: one GET or POST, the response
// parsed step by step from whatever has arrived, redirects of a GET
// followed, optionally the body written into a download file.
class CHttpSocket : public CClientSocket {
public:
    using HeaderMap = std::map<std::string, std::string>;

    // Failures of the response step (and of sending, for a bad header), in
    // addition to the client's.
    enum : int {
        ERROR_BAD_REQUEST_HEADER = 140,
        ERROR_PEER_CLOSED = 165,
        ERROR_STATUS_LINE = 235,
        ERROR_HEAD_TOO_LARGE = 240,
        ERROR_HEADER_NAME = 255,
        ERROR_HEADER_LINE = 269,
        ERROR_TRANSFER_ENCODING = 323,
        // Both a length and a transfer encoding, or a length that is no
        // decimal number: the body's end cannot be told.
        ERROR_FRAMING = 333,
        ERROR_REPEATED_LENGTH = 341,
        ERROR_BODY_TOO_LARGE = 345,
        ERROR_WRITE_PARTIAL = 353,
        ERROR_WRITE_WHOLE = 368,
        ERROR_CHUNK_SIZE = 390,
        ERROR_CHUNK_END = 395,
        ERROR_WRITE_CHUNK_PARTIAL = 426,
        ERROR_WRITE_CHUNK_WHOLE = 441,
        ERROR_TOO_MANY_REDIRECTS = 500,
        ERROR_REDIRECT_SCHEME = 505,
        ERROR_REDIRECT_URL = 510,
        ERROR_NO_DOWNLOAD = 522,
    };

    // Parser states.
    enum PARSER_STATE : int {
        PARSE_IDLE = 0,
        PARSE_HEAD = 1,
        PARSE_BODY = 2,
        PARSE_CHUNK_SIZE = 3,
        PARSE_CHUNK_DATA = 4,
        PARSE_CHUNK_END = 5,
        PARSE_COMPLETE = 6,
        // Neither a length nor chunks: the body runs to the close.
        PARSE_BODY_TO_CLOSE = 7,
        PARSE_TRAILERS = 8,
    };

    static constexpr size_t MAX_HEAD_SIZE = 64u << 10;
    static constexpr uint64_t MAX_MEMORY_BODY = 64u << 20;
    static constexpr uint64_t MAX_CHUNK_SIZE = 1ull << 40;
    static constexpr int MAX_REDIRECTS = 10;

    // Port 0 means 80.
    CHttpSocket(std::string host, int port);
    ~CHttpSocket() override;

    virtual int getCharset() const { return m_charset; }
    virtual void setCharset(int charset) { m_charset = charset; }
    // Blocking forms: send, then poll with 1 ms sleeps until the response
    // is complete; the client's time-outs bound the wait. True on failure.
    virtual bool getWithSize(const std::string& path, std::unique_ptr<char[]>& body, uint32_t& length);
    virtual bool get(const std::string& path, std::unique_ptr<char[]>& body);
    virtual bool request(const std::string& path, const char* data, uint32_t size, std::unique_ptr<char[]>& body,
                         uint32_t& length);
    virtual bool post(const std::string& path, const char* data, uint32_t size, std::unique_ptr<char[]>& body);
    virtual bool sendGet(const std::string& path);
    // A POST when body is not null; true on failure.
    virtual bool sendRequest(const std::string& path, const char* body, uint32_t size);
    // One response step; true on failure. The response is complete when the
    // body comes back non-null, or in download mode the length is not 0.
    virtual bool receiveResponse(std::unique_ptr<char[]>& body, uint32_t& length);
    virtual int getStatusCode() const { return m_statusCode; }
    virtual HeaderMap getResponseHeaders() const { return m_responseHeaders; }
    virtual void setRequestHeaders(const HeaderMap& headers) { m_requestHeaders = headers; }
    virtual void setUserAgent(const std::string& agent) { m_userAgent = agent; }
    virtual void setDownloadFile(const std::string& path) { m_downloadPath = path; }

    const std::string& getDownloadFile() const { return m_downloadPath; }
    PARSER_STATE getParserState() const { return m_state; }
    int getRedirectCount() const { return m_redirects; }
    // Bytes of the received buffers held now (a download holds one at most).
    uint64_t getHeldBufferBytes() const;

protected:
    int m_charset;
    HeaderMap m_requestHeaders;
    std::string m_userAgent = "CHttpSocket/1.0 (Windows) Tolvane Framework";
    int m_statusCode = 0;
    HeaderMap m_responseHeaders;
    std::string m_downloadPath;

private:
    bool fail(int code);
    void reset(bool dropAll);
    bool parseHead();
    bool startBody();
    bool redirect();
    bool sinkBody(const char* data, size_t size, bool chunked, bool whole);
    bool complete(std::unique_ptr<char[]>& body, uint32_t& length);
    // Reads a line of a chunk's size or trailer into m_line; true when it
    // is complete. Fails (code set) when it grows past its limit.
    bool readLine(bool& failed, int code);

    bool m_lastWasPost = false;
    bool m_redirecting = false;
    int m_redirects = 0;
    std::string m_target;
    PARSER_STATE m_state = PARSE_IDLE;
    bool m_needData = true;
    const char* m_current = nullptr;
    size_t m_currentLength = 0;
    std::deque<std::pair<std::unique_ptr<char[]>, size_t>> m_buffers;
    std::string m_head;
    std::string m_line;
    uint64_t m_contentLength = 0;
    uint64_t m_received = 0;
    uint64_t m_chunkSize = 0;
    uint64_t m_bodySize = 0;
    std::vector<std::pair<const char*, size_t>> m_pieces;
    // A body of known length in memory is received straight into its place.
    std::unique_ptr<char[]> m_body;
    // Downloads receive into this one buffer, written out at once.
    std::unique_ptr<char[]> m_scratch;
    std::FILE* m_file = nullptr;
    uint64_t m_fileSize = 0;
};

} // namespace tolvane
