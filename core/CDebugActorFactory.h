#pragma once

#include "net/CActorFactory.h"

#include <string>

namespace tolvane {

class CTolvane;

// Makes the debug server's connection handlers, which read and drive the
// running game through the core.
class CDebugActorFactory : public CActorFactory {
public:
    CDebugActorFactory(CTolvane* core, std::string documentRoot);

    std::unique_ptr<CActor> createActor(SocketHandle socket, const std::string& peerAddress) override;

    const std::string& getDocumentRoot() const { return m_documentRoot; }

protected:
    CTolvane* m_core;
    std::string m_documentRoot;
};

} // namespace tolvane
