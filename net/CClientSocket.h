#pragma once

#include "net/SocketHandle.h"
#include "platform/INameLookup.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

// A TCP client driven by being called again and again: it resolves, connects
// and sends a queue of buffers, and receives in chunks, never waiting inside
// a call. Failures return true, close the socket and leave an error code with
// the Windows socket error number that went with it.
class CClientSocket {
public:
    enum : int {
        ERROR_RESOLVE = 125,
        ERROR_CREATE = 170,
        ERROR_CONNECT = 221,
        ERROR_POLL = 289,
        ERROR_CONNECT_PENDING = 310,
        ERROR_SEND = 338,
        ERROR_NOT_CONNECTED = 379,
        // Not a failure: nothing to read yet.
        ERROR_NOTHING_YET = 462,
        ERROR_RECEIVE = 473,
    };

    // Where the connection stands; ready once the socket was seen writable.
    enum CONNECTION_STATE : int {
        CONNECTION_CLOSED = 0,
        CONNECTION_CONNECTING = 1,
        CONNECTION_READY = 2,
    };

    // As long as Windows lets a connect wait, and how long a peer may stay
    // silent once the request is out.
    static constexpr uint32_t CONNECT_TIMEOUT_MS = 21000;
    static constexpr uint32_t SILENCE_TIMEOUT_MS = 60000;
    static constexpr uint32_t FIRST_RECEIVE_CHUNK = 4095;
    static constexpr uint32_t MAX_RECEIVE_CHUNK = 1u << 20;

    CClientSocket(std::string host, int port);
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;
    virtual ~CClientSocket();

    virtual void setNonBlocking();
    // Takes the buffer, queues it and runs connectAndSend.
    virtual bool send(std::unique_ptr<char[]> buffer, uint32_t size);
    virtual bool connectAndSend();
    // One chunk: a new NUL-terminated buffer, or null when there was nothing
    // to read or the peer closed (the connection state is then closed).
    virtual bool receive(std::unique_ptr<char[]>& buffer, uint32_t& length);
    // The same into the caller's buffer, at most capacity bytes: 0 bytes
    // when nothing was there or the peer closed (the state is then closed).
    virtual bool receiveInto(char* buffer, uint32_t capacity, uint32_t& length);
    // Bytes still queued, 0 when everything is sent.
    virtual uint32_t getPendingSendSize() const;
    virtual void close();

    int getErrorCode() const { return m_errorCode; }
    int getSystemError() const { return m_systemError; }
    const std::string& getHost() const { return m_host; }
    int getPort() const { return m_port; }
    CONNECTION_STATE getConnectionState() const { return m_connectionState; }
    uint32_t getReceiveChunkSize() const { return m_receiveChunkSize; }

protected:
    void setError(int code, int systemError = 0);
    // The resolver asked for each connection; tests script one.
    virtual std::unique_ptr<INameLookup> createNameLookup();

    std::string m_host;
    int m_port;
    int m_errorCode = 0;
    int m_systemError = 0;
    CONNECTION_STATE m_connectionState = CONNECTION_CLOSED;
    bool m_nonBlocking = false;
    uint32_t m_sentOffset = 0;
    std::deque<std::pair<std::unique_ptr<char[]>, uint32_t>> m_sendQueue;

private:
    bool failConnect(int code, int systemError);
    // Closes the socket and moves on to the next address; false when none is left.
    bool nextAddress();

    std::unique_ptr<INameLookup> m_lookup;
    std::vector<NetAddress> m_addresses;
    size_t m_addressIndex = 0;
    SocketHandle m_socket = INVALID_SOCKET_HANDLE;
    uint32_t m_receiveChunkSize = FIRST_RECEIVE_CHUNK;
    uint32_t m_connectStarted = 0;
    uint32_t m_lastActivity = 0;
};

} // namespace tolvane
