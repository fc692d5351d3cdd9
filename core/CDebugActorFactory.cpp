/*
 * Makes a new handler for each createActor call, passing on the unowned core pointer, which must
 * stay valid, and the document root.
 */
#include "core/CDebugActorFactory.h"

#include "core/CDebugActor.h"

namespace tolvane {

CDebugActorFactory::CDebugActorFactory(CTolvane* core, std::string documentRoot)
    : m_core(core), m_documentRoot(std::move(documentRoot))
{
}

std::unique_ptr<CActor> CDebugActorFactory::createActor(SocketHandle socket, const std::string& peerAddress)
{
    return std::make_unique<CDebugActor>(socket, peerAddress, m_core, m_documentRoot);
}

} // namespace tolvane
