/*
 * Serves local TCP clients from repeated calls to poll, which asks the sockets with a zero wait
 * and passes received bytes to each connection's actor. A round opens the listeners if there are
 * none, drops finished or overdue connections, then accepts, receives and sends. m_actors ties a
 * socket handle to its actor and timers. receive and send return false once they have closed the
 * connection, after which its Connection reference must not be used.
 */
#include "net/CServerSocket.h"

#include "net/CActor.h"
#include "net/CActorFactory.h"
#include "platform/IClock.h"
#include "platform/NetSocket.h"

namespace tolvane {

CServerSocket::CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port)
    : m_factory(std::move(factory)), m_port(port)
{
}

CServerSocket::~CServerSocket()
{
    close();
}

void CServerSocket::setUp()
{
    NetAddress v4;
    if (!netParseNumericAddress("127.0.0.1", m_port, v4))
        return;
    int error = 0;
    SocketHandle first = netListen(v4, BACKLOG, error);
    // In use or refused: the next poll tries again.
    if (first == INVALID_SOCKET_HANDLE)
        return;
    // Asks for the port really bound: with m_port 0 the system picks one, and ::1 must then use
    // the same number.
    NetAddress bound;
    if (netLocalAddress(first, bound) != 0) {
        netClose(first);
        return;
    }
    m_listenSockets.push_back(first);
    m_listeningPort = static_cast<uint16_t>(bound.getPort());
    // ::1 on the same port where the system has IPv6; without it 127.0.0.1 serves alone.
    NetAddress v6;
    if (netParseNumericAddress("::1", m_listeningPort, v6)) {
        SocketHandle second = netListen(v6, BACKLOG, error);
        if (second != INVALID_SOCKET_HANDLE)
            m_listenSockets.push_back(second);
    }
}

void CServerSocket::closeConnection(SocketHandle socket)
{
    auto it = m_actors.find(socket);
    if (it == m_actors.end())
        return;
    // The actor goes first, while its socket is still open. The entry must not outlive the handle,
    // since the system may give the same number to a later connection.
    it->second.actor.reset();
    netClose(socket);
    m_actors.erase(it);
}

void CServerSocket::acceptAll(SocketHandle listener, uint32_t now)
{
    // Until the backlog is empty; a failure (out of descriptors) ends the
    // accepting only, the open connections are still served.
    for (;;) {
        SocketHandle socket = INVALID_SOCKET_HANDLE;
        NetAddress peer;
        if (netAccept(listener, socket, peer) != 0)
            return;
        if (m_actors.size() >= MAX_CONNECTIONS || !m_factory) {
            netClose(socket);
            continue;
        }
        std::unique_ptr<CActor> actor = m_factory->createActor(socket, netNumericHost(peer));
        if (!actor) {
            netClose(socket);
            continue;
        }
        Connection& connection = m_actors[socket];
        connection.actor = std::move(actor);
        connection.lastActivity = now;
    }
}

bool CServerSocket::send(SocketHandle socket, Connection& connection, uint32_t now)
{
    CActor& actor = *connection.actor;
    if (actor.hasOutput()) {
        // Only a change in the pending bytes counts as activity, so a peer that stops reading runs
        // into the idle limit.
        size_t before = actor.getPendingBytes();
        if (actor.sendPending() != 0) {
            closeConnection(socket);
            return false;
        }
        if (actor.getPendingBytes() != before)
            connection.lastActivity = now;
    }
    // Half-closes once, then keeps reading for a while: closing with unread input can make TCP
    // send a reset, which may cost the peer the end of the answer.
    if (!actor.hasOutput() && actor.isClosingWhenSent() && !connection.lingering) {
        netShutdownSend(socket);
        connection.lingering = true;
        connection.lingerStart = now;
    }
    return true;
}

bool CServerSocket::receive(SocketHandle socket, Connection& connection, uint32_t now)
{
    size_t received = 0;
    int error = netReceive(socket, m_receiveBuffer.data(), RECEIVE_SIZE, received);
    if (error == NET_ERROR_WOULD_BLOCK)
        return true;
    if (error != 0 || received == 0) {
        closeConnection(socket);
        return false;
    }
    connection.lastActivity = now;
    // Input after the decision to close is read and dropped. It renews lastActivity but not
    // lingerStart, so it cannot stretch the linger time.
    if (connection.lingering || connection.actor->isClosingWhenSent())
        return true;
    // The extra byte allotted in poll leaves room for this terminator after a full read.
    m_receiveBuffer[received] = '\0';
    if (connection.actor->onReceive(m_receiveBuffer.data(), received)) {
        closeConnection(socket);
        return false;
    }
    return true;
}

void CServerSocket::poll()
{
    if (m_listenSockets.empty()) {
        setUp();
        if (m_listenSockets.empty())
            return;
    }
    if (m_receiveBuffer.empty())
        m_receiveBuffer.resize(RECEIVE_SIZE + 1);
    uint32_t now = IClock::current().now();

    std::vector<NetPollEntry> entries;
    entries.reserve(m_listenSockets.size() + m_actors.size());
    for (SocketHandle listener : m_listenSockets) {
        NetPollEntry entry;
        entry.socket = listener;
        entry.wantRead = true;
        entries.push_back(entry);
    }
    for (auto it = m_actors.begin(); it != m_actors.end();) {
        Connection& connection = it->second;
        bool idle = clockDiff(now, connection.lastActivity) >= static_cast<int32_t>(IDLE_TIMEOUT_MS);
        bool lingeredOut =
            connection.lingering && clockDiff(now, connection.lingerStart) >= static_cast<int32_t>(LINGER_MS);
        if (connection.actor->isFinished() || idle || lingeredOut) {
            SocketHandle socket = it->first;
            // Steps on first, because closeConnection erases the entry this iterator points to.
            ++it;
            closeConnection(socket);
            continue;
        }
        NetPollEntry entry;
        entry.socket = it->first;
        entry.wantRead = true;
        // Asked for only while output waits, since an idle socket is almost always writable and
        // would be reported each time.
        entry.wantWrite = connection.actor->hasOutput();
        entries.push_back(entry);
        ++it;
    }
    if (netPoll(entries, 0) <= 0)
        return;
    // The listeners come first in entries, so the index tells the kinds apart. Connections
    // accepted here are not in entries and wait for the next poll.
    for (size_t i = 0; i < entries.size(); ++i) {
        const NetPollEntry& entry = entries[i];
        if (i < m_listenSockets.size()) {
            if (entry.readable)
                acceptAll(entry.socket, now);
            continue;
        }
        auto it = m_actors.find(entry.socket);
        if (it == m_actors.end())
            continue;
        if ((entry.readable || entry.failed) && !receive(entry.socket, it->second, now))
            continue;
        // Answers go out in the same poll as the request that made them.
        send(entry.socket, it->second, now);
    }
}

void CServerSocket::close()
{
    while (!m_actors.empty())
        closeConnection(m_actors.begin()->first);
    for (SocketHandle listener : m_listenSockets)
        netClose(listener);
    // With the list empty, a later poll opens the listeners again.
    m_listenSockets.clear();
    m_listeningPort = 0;
}

} // namespace tolvane
