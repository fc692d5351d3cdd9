#include "net/CServerSocket.h"

#include "net/CActor.h"
#include "net/CActorFactory.h"

namespace tolvane {

CServerSocket::CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port, std::string bindAddress)
    : m_factory(std::move(factory)), m_port(port), m_bindAddress(std::move(bindAddress))
{
}

CServerSocket::~CServerSocket()
{
    close();
}

void CServerSocket::poll()
{
}

void CServerSocket::close()
{
    m_actors.clear();
    m_listenSocket = INVALID_SOCKET_HANDLE;
}

} // namespace tolvane
