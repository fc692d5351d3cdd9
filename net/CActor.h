#pragma once

#include "net/SocketHandle.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tolvane {

// The handler of one accepted connection: it consumes received bytes and
// queues bytes to send. The plain actor echoes what it receives.
class CActor {
public:
    CActor(SocketHandle socket, std::string peerAddress);
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;
    virtual ~CActor() = default;

    // True asks the server to close the connection now.
    virtual bool onReceive(const char* data, size_t length);
    // True makes the next poll close the connection.
    virtual bool isFinished() const { return false; }

    const std::string& getPeerAddress() const { return m_peerAddress; }
    SocketHandle getSocket() const { return m_socket; }
    bool hasOutput() const { return !m_output.empty(); }
    // Once what is queued has gone, the connection ends (an error answer or
    // a "Connection: close" one); nothing more is read as a request.
    bool isClosingWhenSent() const { return m_closeWhenSent; }
    // Sends what the socket takes now: 0, or the socket error.
    int sendPending();
    size_t getPendingBytes() const;

protected:
    void queueOutput(std::vector<char> bytes);

    std::string m_peerAddress;
    SocketHandle m_socket;
    size_t m_sendOffset = 0;
    std::deque<std::vector<char>> m_output;
    bool m_closeWhenSent = false;
};

} // namespace tolvane
