#pragma once

#include "net/SocketHandle.h"

#include <cstddef>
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

    virtual void onReceive(const char* data, size_t length);
    virtual bool isFinished() const { return false; }

    const std::string& getPeerAddress() const { return m_peerAddress; }
    SocketHandle getSocket() const { return m_socket; }

protected:
    std::string m_peerAddress;
    SocketHandle m_socket;
    std::deque<std::vector<char>> m_output;
};

} // namespace tolvane
