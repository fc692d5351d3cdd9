#pragma once

#include "foundation/CScriptBlock.h"

#include <memory>
#include <string>

namespace tolvane {

class CHttpSocket;
class CTolvane;

// The HTTP client of the tags "httpget" and "httppost": one request at a
// time, built from the tag's attributes and polled by the core while it
// waits in its HTTP status; at the end the code and the body go into the
// variables the tag names and the tag's handler runs.
class CTolvaneHttp {
public:
    // Ours: a form field or file name that would break the multipart body.
    static constexpr int ERROR_FORM_FIELD = 141;

    explicit CTolvaneHttp(CTolvane* core);
    CTolvaneHttp(const CTolvaneHttp&) = delete;
    CTolvaneHttp& operator=(const CTolvaneHttp&) = delete;
    virtual ~CTolvaneHttp();

    // True while another request runs (nothing is done); false once the
    // request is taken, even when it failed at once (its end is queued).
    virtual bool request(const CScriptBlock& block);
    // Stores the result in the request's variables and runs its handler.
    virtual void finish(int code, const std::string& text);

    // The running request's socket; empty while idle. The core's poll drives
    // it and drops it when the request ends.
    std::shared_ptr<CHttpSocket>& getSocket() { return m_socket; }
    void releaseSocket() { m_socket.reset(); }

protected:
    // The socket of one request; tests script its resolver.
    virtual std::shared_ptr<CHttpSocket> createSocket(const std::string& host, int port);
    // Ends a request that could not be sent: -1 with the first message.
    void failToStart(int errorCode, int systemError);

    CTolvane* m_core;
    std::shared_ptr<CHttpSocket> m_socket;
    CScriptBlock m_block;
    // The codes of a request refused before it had a socket.
    int m_errorCode = 0;
    int m_systemError = 0;
};

} // namespace tolvane
