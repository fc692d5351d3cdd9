#include "net/CActor.h"

namespace tolvane {

CActor::CActor(SocketHandle socket, std::string peerAddress) : m_peerAddress(std::move(peerAddress)), m_socket(socket)
{
}

void CActor::onReceive(const char* data, size_t length)
{
    if (data && length)
        m_output.emplace_back(data, data + length);
}

} // namespace tolvane
