#include "core/CDebugActorFactory.h"

#include "net/CActor.h"

namespace tolvane {

CDebugActorFactory::CDebugActorFactory(CTolvane* core, std::string documentRoot)
    : m_core(core), m_documentRoot(std::move(documentRoot))
{
}

std::unique_ptr<CActor> CDebugActorFactory::createActor(SocketHandle, const std::string&)
{
    return nullptr;
}

} // namespace tolvane
