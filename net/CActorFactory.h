#pragma once

#include "net/SocketHandle.h"

#include <memory>
#include <string>

namespace tolvane {

class CActor;

// Makes the actor of each accepted connection (echo actors here).
class CActorFactory {
public:
    virtual ~CActorFactory() = default;
    virtual std::unique_ptr<CActor> createActor(SocketHandle socket, const std::string& peerAddress);
};

} // namespace tolvane
