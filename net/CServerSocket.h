#pragma once

#include "net/SocketHandle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tolvane {

class CActor;
class CActorFactory;

// A TCP server without threads, polled once per frame: it listens on one
// port (opened at the first poll) and gives every connection an actor. It
// needs the platform's network interface, so until that exists the server
// never listens and a poll does nothing.
class CServerSocket {
public:
    // The address the socket binds to; loopback unless a caller asks for more.
    static constexpr const char* LOOPBACK_ADDRESS = "127.0.0.1";
    CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port,
                  std::string bindAddress = LOOPBACK_ADDRESS);
    CServerSocket(const CServerSocket&) = delete;
    CServerSocket& operator=(const CServerSocket&) = delete;
    virtual ~CServerSocket();

    // One non-blocking step: accept, read, answer.
    virtual void poll();
    virtual void close();

    uint16_t getPort() const { return m_port; }
    const std::string& getBindAddress() const { return m_bindAddress; }

protected:
    std::shared_ptr<CActorFactory> m_factory;
    uint16_t m_port;
    std::string m_bindAddress;
    SocketHandle m_listenSocket = INVALID_SOCKET_HANDLE;
    std::map<SocketHandle, std::unique_ptr<CActor>> m_actors;
};

} // namespace tolvane
