#pragma once

#include "net/CClientSocket.h"

#include <map>

namespace tolvane {

// An HTTP/1.1 client over the TCP client: one GET or POST, the response
// parsed step by step, optionally written into a download file. Nothing can
// be sent before the network interface exists, so every request fails.
class CHttpSocket : public CClientSocket {
public:
    using HeaderMap = std::map<std::string, std::string>;

    // Port 0 means 80.
    CHttpSocket(std::string host, int port);

    virtual int getCharset() const { return m_charset; }
    virtual void setCharset(int charset) { m_charset = charset; }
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

protected:
    int m_charset;
    HeaderMap m_requestHeaders;
    std::string m_userAgent = "CHttpSocket/1.0 (Windows) Tolvane Framework";
    int m_statusCode = 0;
    HeaderMap m_responseHeaders;
    std::string m_downloadPath;
};

} // namespace tolvane
