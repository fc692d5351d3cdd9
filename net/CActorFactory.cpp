/*
 * Supplies a plain CActor for a connection and passes its ownership to the caller; a subclass can
 * override this to supply another kind.
 */
#include "net/CActorFactory.h"

#include "net/CActor.h"

namespace tolvane {

std::unique_ptr<CActor> CActorFactory::createActor(SocketHandle socket, const std::string& peerAddress)
{
    return std::make_unique<CActor>(socket, peerAddress);
}

} // namespace tolvane
