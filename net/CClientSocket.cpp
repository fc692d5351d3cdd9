#include "net/CClientSocket.h"

namespace tolvane {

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

void CClientSocket::setNonBlocking()
{
    m_nonBlocking = true;
}

bool CClientSocket::send(std::unique_ptr<char[]> buffer, uint32_t size)
{
    if (buffer)
        m_sendQueue.emplace_back(std::move(buffer), size);
    return connectAndSend();
}

bool CClientSocket::connectAndSend()
{
    setError(ERROR_RESOLVE);
    return true;
}

bool CClientSocket::receive(std::unique_ptr<char[]>& buffer, uint32_t& length)
{
    buffer.reset();
    length = 0;
    if (m_connectionState != CONNECTION_READY) {
        setError(ERROR_NOT_CONNECTED);
        return true;
    }
    return false;
}

uint32_t CClientSocket::getPendingSendSize() const
{
    uint32_t total = 0;
    for (const auto& entry : m_sendQueue)
        total += entry.second;
    return total;
}

void CClientSocket::close()
{
    m_connectionState = CONNECTION_CLOSED;
}

} // namespace tolvane
