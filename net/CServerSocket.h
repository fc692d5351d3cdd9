#pragma once

#include "net/SocketHandle.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CActor;
class CActorFactory;

// A TCP server without threads, polled once per frame: it listens on one
// port (opened at the first poll) and gives every connection an actor.
// It listens on the loopback addresses only (127.0.0.1, and ::1 where the
// system has it): what it serves drives the game, so nothing widens that.
class CServerSocket {
public:
    static constexpr size_t MAX_CONNECTIONS = 1000;
    static constexpr uint32_t IDLE_TIMEOUT_MS = 60000;
    // A connection that was answered and closed is read and dropped this
    // long at most, so that its answer is not lost to a reset.
    static constexpr uint32_t LINGER_MS = 2000;
    static constexpr int BACKLOG = 128;
    static constexpr size_t RECEIVE_SIZE = 16384;

    // Port 0 lets the system choose (getListeningPort tells which).
    CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port);
    CServerSocket(const CServerSocket&) = delete;
    CServerSocket& operator=(const CServerSocket&) = delete;
    virtual ~CServerSocket();

    // One step that never waits: set up when needed, accept, read, answer.
    virtual void poll();
    virtual void close();

    uint16_t getPort() const { return m_port; }
    // 0 while nothing listens.
    uint16_t getListeningPort() const { return m_listeningPort; }
    bool isListening() const { return !m_listenSockets.empty(); }
    size_t getActorCount() const { return m_actors.size(); }

protected:
    struct Connection {
        std::unique_ptr<CActor> actor;
        // Engine time of the last bytes in or out.
        uint32_t lastActivity = 0;
        // The sending side was shut down; the rest is read and dropped.
        bool lingering = false;
        uint32_t lingerStart = 0;
    };

    void setUp();
    void acceptAll(SocketHandle listener, uint32_t now);
    void closeConnection(SocketHandle socket);
    // False when the connection was closed.
    bool receive(SocketHandle socket, Connection& connection, uint32_t now);
    bool send(SocketHandle socket, Connection& connection, uint32_t now);

    std::shared_ptr<CActorFactory> m_factory;
    uint16_t m_port;
    uint16_t m_listeningPort = 0;
    std::vector<SocketHandle> m_listenSockets;
    std::map<SocketHandle, Connection> m_actors;
    std::vector<char> m_receiveBuffer;
};

} // namespace tolvane
