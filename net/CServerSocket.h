#pragma once

#include "net/SocketHandle.h"

#include <cstdint>
#include <map>
#include <memory>

namespace tolvane {

class CActor;
class CActorFactory;

// A TCP server without threads, polled once per frame: it listens on one
// port (opened at the first poll) and gives every connection an actor. It
// needs the platform's network interface, so until that exists the server
// never listens and a poll does nothing.
class CServerSocket {
public:
    CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port);
    CServerSocket(const CServerSocket&) = delete;
    CServerSocket& operator=(const CServerSocket&) = delete;
    virtual ~CServerSocket();

    // One non-blocking step: accept, read, answer.
    virtual void poll();
    virtual void close();

    uint16_t getPort() const { return m_port; }

protected:
    std::shared_ptr<CActorFactory> m_factory;
    uint16_t m_port;
    SocketHandle m_listenSocket = INVALID_SOCKET_HANDLE;
    std::map<SocketHandle, std::unique_ptr<CActor>> m_actors;
};

} // namespace tolvane
