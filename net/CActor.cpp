/*
 * Echoes received bytes by copying them into the m_output queue, which sendPending drains from the
 * front as the socket accepts them, with m_sendOffset marking the place in the front chunk between
 * calls.
 */
#include "net/CActor.h"

#include "platform/NetSocket.h"

namespace tolvane {

CActor::CActor(SocketHandle socket, std::string peerAddress) : m_peerAddress(std::move(peerAddress)), m_socket(socket)
{
}

bool CActor::onReceive(const char* data, size_t length)
{
    if (data && length)
        queueOutput(std::vector<char>(data, data + length));
    return false;
}

void CActor::queueOutput(std::vector<char> bytes)
{
    if (!bytes.empty())
        m_output.push_back(std::move(bytes));
}

int CActor::sendPending()
{
    while (!m_output.empty()) {
        std::vector<char>& front = m_output.front();
        size_t sent = 0;
        int error = netSend(m_socket, front.data() + m_sendOffset, front.size() - m_sendOffset, sent);
        if (error == NET_ERROR_WOULD_BLOCK)
            return 0;
        if (error != 0)
            return error;
        // A 1000-byte chunk of which 600 went leaves the offset at 600, so the next call sends the
        // other 400.
        m_sendOffset += sent;
        if (m_sendOffset < front.size())
            return 0;
        m_output.pop_front();
        m_sendOffset = 0;
    }
    return 0;
}

size_t CActor::getPendingBytes() const
{
    size_t total = 0;
    for (const std::vector<char>& chunk : m_output)
        total += chunk.size();
    // The offset belongs to the front chunk alone and is 0 when the queue is empty.
    return total - m_sendOffset;
}

} // namespace tolvane
