#pragma once

#include "net/CHttpActor.h"

#include <string>

namespace tolvane {

class CTolvane;

// The debug server's connection handler: scenario variables, the call
// stack and surface memory as text, files below the document root, and
// Lua run in the game. It drives the game, so it answers only requests
// that come from this machine's own tools: a Host or Origin that names
// another site, or a browser's cross-site fetch, is refused.
class CDebugActor : public CHttpActor {
public:
    CDebugActor(SocketHandle socket, std::string peerAddress, CTolvane* core, std::string documentRoot);

    void onGet(const std::string& path) override;
    void onPost(const std::string& path, const char* body, uint32_t length) override;

    // The text of a page (empty path pieces as received).
    std::string variablesPage() const;
    std::string variablePage(const std::string& name) const;
    std::string tracePage() const;
    std::string memoryPage() const;
    // The game file a decoded request path names, relative to the game
    // folder; empty when the path could leave the document root.
    std::string filePath(const std::string& decodedPath) const;

protected:
    bool isFromThisMachine() const;
    void answerText(const std::string& status, const std::string& text);
    void serveFile(const std::string& path);

    CTolvane* m_core;
    std::string m_documentRoot;
};

} // namespace tolvane
