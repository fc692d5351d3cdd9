#include "net/CHttpSocket.h"

#include "foundation/EngineCharset.h"

namespace tolvane {

CHttpSocket::CHttpSocket(std::string host, int port)
    : CClientSocket(std::move(host), port == 0 ? 80 : port), m_charset(getEngineCharset())
{
}

bool CHttpSocket::sendGet(const std::string& path)
{
    return sendRequest(path, nullptr, 0);
}

bool CHttpSocket::sendRequest(const std::string&, const char*, uint32_t)
{
    return connectAndSend();
}

bool CHttpSocket::receiveResponse(std::unique_ptr<char[]>& body, uint32_t& length)
{
    return receive(body, length);
}

} // namespace tolvane
