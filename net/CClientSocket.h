#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace tolvane {

// A TCP client driven by being called again and again: it resolves, connects
// and sends a queue of buffers, and receives in chunks, never waiting inside
// a call. Failures return true and leave an error code and the system error
// number. The platform's network interface does not exist yet, so no name
// can be resolved and nothing is ever connected.
class CClientSocket {
public:
    enum : int {
        ERROR_RESOLVE = 125,
        ERROR_NOT_CONNECTED = 379,
    };

    // Where the connection stands; ready once the socket was seen writable.
    enum CONNECTION_STATE : int {
        CONNECTION_CLOSED = 0,
        CONNECTION_CONNECTING = 1,
        CONNECTION_READY = 2,
    };

    CClientSocket(std::string host, int port);
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;
    virtual ~CClientSocket();

    virtual void setNonBlocking();
    // Takes the buffer, queues it and runs connectAndSend.
    virtual bool send(std::unique_ptr<char[]> buffer, uint32_t size);
    virtual bool connectAndSend();
    // One chunk: a new NUL-terminated buffer, or null when there was nothing
    // to read or the peer closed.
    virtual bool receive(std::unique_ptr<char[]>& buffer, uint32_t& length);
    // Bytes still queued, 0 when everything is sent.
    virtual uint32_t getPendingSendSize() const;
    virtual void close();

    int getErrorCode() const { return m_errorCode; }
    int getSystemError() const { return m_systemError; }
    const std::string& getHost() const { return m_host; }
    int getPort() const { return m_port; }

protected:
    void setError(int code, int systemError = 0);

    std::string m_host;
    int m_port;
    int m_errorCode = 0;
    int m_systemError = 0;
    CONNECTION_STATE m_connectionState = CONNECTION_CLOSED;
    bool m_nonBlocking = false;
    uint32_t m_sentOffset = 0;
    std::deque<std::pair<std::unique_ptr<char[]>, uint32_t>> m_sendQueue;
};

} // namespace tolvane
