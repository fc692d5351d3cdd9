#pragma once

#include <memory>
#include <string>

namespace tolvane {

class CHttpSocket;
class CScriptBlock;
class CTolvane;

// The HTTP client of the tags "httpget" and "httppost": one request at a
// time, built from the tag's attributes and polled by the core while it
// waits in its HTTP status; at the end the code and the body go into the
// variables the tag names and the tag's handler runs.
//
// No request can be sent before networking exists: the client stays idle
// (no socket), so the core's next poll finds nothing and leaves the mode.
class CTolvaneHttp {
public:
    explicit CTolvaneHttp(CTolvane* core);
    CTolvaneHttp(const CTolvaneHttp&) = delete;
    CTolvaneHttp& operator=(const CTolvaneHttp&) = delete;
    virtual ~CTolvaneHttp();

    // True when the request is not taken (one is running, or it cannot be
    // sent); false once it has started.
    virtual bool request(const CScriptBlock& block);
    // Stores the result in the request's variables and runs its handler.
    virtual void finish(int code, const std::string& text);

    // The running request's socket; empty while idle. The core's poll drives
    // it and drops it when the request ends.
    std::shared_ptr<CHttpSocket>& getSocket() { return m_socket; }
    void releaseSocket() { m_socket.reset(); }

protected:
    CTolvane* m_core;
    std::shared_ptr<CHttpSocket> m_socket;
};

} // namespace tolvane
