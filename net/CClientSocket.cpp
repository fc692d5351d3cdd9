/*
 * Runs a TCP connection as a state machine that advances a little on each call. connectAndSend
 * resolves the host, tries its addresses in turn, waits for the socket to become writable and then
 * drains m_sendQueue; receive and receiveInto work only once that has brought the state to
 * CONNECTION_READY. A step that has to wait returns false and leaves its progress in the members,
 * so the caller repeats the call. Failures while connecting or sending go through failConnect.
 */
#include "net/CClientSocket.h"

#include "platform/CNameLookup.h"
#include "platform/IClock.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tolvane {

namespace {

// A connect that failed because of the peer or the way to it, not because
// of the call: reported like a pending connect that failed.
bool isPeerRefusal(int error)
{
    switch (error) {
    case NET_ERROR_CONNECTION_REFUSED:
    case NET_ERROR_TIMED_OUT:
    case NET_ERROR_HOST_UNREACHABLE:
    case NET_ERROR_NETWORK_UNREACHABLE:
    case NET_ERROR_CONNECTION_RESET:
        return true;
    default:
        return false;
    }
}

uint32_t now()
{
    return IClock::current().now();
}

} // namespace

CClientSocket::CClientSocket(std::string host, int port) : m_host(std::move(host)), m_port(port)
{
}

CClientSocket::~CClientSocket()
{
    close();
}

void CClientSocket::setError(int code, int systemError)
{
    m_errorCode = code;
    m_systemError = systemError;
}

std::unique_ptr<INameLookup> CClientSocket::createNameLookup()
{
    return std::make_unique<CNameLookup>();
}

void CClientSocket::setNonBlocking()
{
    // Sockets never block here; callers that never set this poll all the same.
    m_nonBlocking = true;
}

bool CClientSocket::send(std::unique_ptr<char[]> buffer, uint32_t size)
{
    if (buffer && size > 0)
        m_sendQueue.emplace_back(std::move(buffer), size);
    return connectAndSend();
}

// Always returns true, so callers can return it as their own failure. close() leaves the error
// codes alone, so the ones set just before survive it.
bool CClientSocket::failConnect(int code, int systemError)
{
    setError(code, systemError);
    close();
    return true;
}

bool CClientSocket::nextAddress()
{
    netClose(m_socket);
    m_socket = INVALID_SOCKET_HANDLE;
    m_connectionState = CONNECTION_CLOSED;
    // With two addresses the index goes from 0 to 1 and gives true, then from 1 to 2 and gives
    // false. The caller must then fail, as the index no longer points at an address.
    return ++m_addressIndex < m_addresses.size();
}

bool CClientSocket::connectAndSend()
{
    // An empty list means the host is not resolved yet; m_lookup lives on between calls while its
    // answer is pending.
    if (m_addresses.empty()) {
        if (!m_lookup) {
            m_lookup = createNameLookup();
            if (int error = m_lookup->start(m_host, m_port))
                return failConnect(ERROR_RESOLVE, error);
        }
        int error = 0;
        switch (m_lookup->poll(m_addresses, error)) {
        case INameLookup::LOOKUP_PENDING:
            return false;
        case INameLookup::LOOKUP_FAILED:
            return failConnect(ERROR_RESOLVE, error);
        case INameLookup::LOOKUP_DONE:
            break;
        }
        m_lookup.reset();
        if (m_addresses.empty())
            return failConnect(ERROR_RESOLVE, NET_ERROR_NO_DATA);
        m_addressIndex = 0;
    }
    // Goes round again only when an address failed and another is left; otherwise one pass ends in
    // a return or the break.
    for (;;) {
        if (m_socket == INVALID_SOCKET_HANDLE) {
            int error = 0;
            m_socket = netOpenStream(m_addresses[m_addressIndex], error);
            if (m_socket == INVALID_SOCKET_HANDLE)
                return failConnect(ERROR_CREATE, error);
            m_connectionState = CONNECTION_CLOSED;
        }
        if (m_connectionState == CONNECTION_CLOSED) {
            int error = netConnect(m_socket, m_addresses[m_addressIndex]);
            // Taken anew for each address, so every attempt has the full connect timeout.
            m_connectStarted = now();
            m_lastActivity = m_connectStarted;
            if (error != 0 && error != NET_ERROR_WOULD_BLOCK) {
                if (nextAddress())
                    continue;
                return failConnect(isPeerRefusal(error) ? ERROR_CONNECT_PENDING : ERROR_CONNECT, error);
            }
            m_connectionState = CONNECTION_CONNECTING;
        }
        // With nothing to send the state is not advanced: a socket still connecting becomes ready
        // only in a call that finds data queued.
        if (m_sendQueue.empty())
            return false;
        std::vector<NetPollEntry> entry(1);
        entry[0].socket = m_socket;
        entry[0].wantWrite = true;
        int polled = netPoll(entry, 0);
        if (polled < 0)
            return failConnect(ERROR_POLL, -polled);
        if (m_connectionState == CONNECTION_CONNECTING) {
            // A failed connect can make a socket writable too, so the pending error is asked for
            // before writability is believed.
            if (entry[0].writable || entry[0].failed) {
                if (int error = netPendingError(m_socket)) {
                    if (nextAddress())
                        continue;
                    return failConnect(ERROR_CONNECT_PENDING, error);
                }
            }
            if (!entry[0].writable) {
                if (clockDiff(now(), m_connectStarted) >= static_cast<int32_t>(CONNECT_TIMEOUT_MS)) {
                    if (nextAddress())
                        continue;
                    return failConnect(ERROR_CONNECT_PENDING, NET_ERROR_TIMED_OUT);
                }
                return false;
            }
            m_connectionState = CONNECTION_READY;
        }
        break;
    }
    while (!m_sendQueue.empty()) {
        auto& front = m_sendQueue.front();
        size_t sent = 0;
        int error = netSend(m_socket, front.first.get() + m_sentOffset, front.second - m_sentOffset, sent);
        if (error == NET_ERROR_WOULD_BLOCK)
            return false;
        if (error != 0)
            return failConnect(ERROR_SEND, error);
        m_sentOffset += static_cast<uint32_t>(sent);
        if (m_sentOffset >= front.second) {
            m_sendQueue.pop_front();
            m_sentOffset = 0;
        }
        // A send that took nothing ends the call, since looping on it would spin; the rest stays
        // queued for the next call.
        if (sent == 0)
            return false;
    }
    // The peer's silence is counted from the moment the request is out.
    m_lastActivity = now();
    return false;
}

bool CClientSocket::receive(std::unique_ptr<char[]>& buffer, uint32_t& length)
{
    buffer.reset();
    length = 0;
    if (m_connectionState != CONNECTION_READY) {
        setError(ERROR_NOT_CONNECTED);
        return true;
    }
    // The extra byte leaves room for the closing NUL.
    std::unique_ptr<char[]> data(new char[m_receiveChunkSize + 1]);
    uint32_t received = 0;
    if (receiveInto(data.get(), m_receiveChunkSize, received))
        return true;
    if (received == 0)
        return false;
    // With the first chunk size of 4095 the half is 2047, so 1000 bytes move into a buffer of 1001
    // while 3000 stay where they are.
    if (received < m_receiveChunkSize / 2) {
        // A trickle of small reads must not hold a large buffer each.
        std::unique_ptr<char[]> small(new char[received + 1]);
        std::memcpy(small.get(), data.get(), received);
        data = std::move(small);
    }
    data[received] = '\0';
    length = received;
    // A full read suggests that more is waiting, so the next one may be larger: 4095, 8190 and so
    // on up to 1048576.
    if (received == m_receiveChunkSize && m_receiveChunkSize < MAX_RECEIVE_CHUNK)
        m_receiveChunkSize = std::min<uint32_t>(m_receiveChunkSize * 2, MAX_RECEIVE_CHUNK);
    buffer = std::move(data);
    return false;
}

bool CClientSocket::receiveInto(char* buffer, uint32_t capacity, uint32_t& length)
{
    length = 0;
    if (m_connectionState != CONNECTION_READY) {
        setError(ERROR_NOT_CONNECTED);
        return true;
    }
    size_t received = 0;
    int error = netReceive(m_socket, buffer, capacity, received);
    if (error == NET_ERROR_WOULD_BLOCK) {
        // The code is set although the call succeeds with 0 bytes, so callers must go by the
        // return value and not by the code.
        setError(ERROR_NOTHING_YET, error);
        if (clockDiff(now(), m_lastActivity) >= static_cast<int32_t>(SILENCE_TIMEOUT_MS)) {
            setError(ERROR_RECEIVE, NET_ERROR_TIMED_OUT);
            close();
            return true;
        }
        return false;
    }
    if (error != 0) {
        setError(ERROR_RECEIVE, error);
        close();
        return true;
    }
    // No error and no bytes is the peer's orderly end; the closed state is what tells it from
    // having nothing to read yet.
    if (received == 0) {
        close();
        return false;
    }
    m_lastActivity = now();
    length = static_cast<uint32_t>(received);
    return false;
}

uint32_t CClientSocket::getPendingSendSize() const
{
    // Summed in 64 bits and capped, because a 32-bit sum of 4294967296 bytes would wrap to 0 and
    // read as all sent.
    uint64_t total = 0;
    for (const auto& entry : m_sendQueue)
        total += entry.second;
    // Never 0 while something is queued.
    return static_cast<uint32_t>(std::min<uint64_t>(total, std::numeric_limits<uint32_t>::max()));
}

// Dropping the addresses makes the next connectAndSend resolve m_host again, which a changed host
// or port relies on.
void CClientSocket::close()
{
    m_lookup.reset();
    m_addresses.clear();
    m_addressIndex = 0;
    netClose(m_socket);
    m_socket = INVALID_SOCKET_HANDLE;
    m_connectionState = CONNECTION_CLOSED;
}

} // namespace tolvane
