/*
 * Handles the debug tags: tagDebug sets mode and level, opens the debug channel and may start a
 * server, tagDebugprint logs text with its place in the scenario, and tagDebugreload reloads
 * scenarios.
 */
#include "core/CTolvane.h"

#include "core/CDebugActorFactory.h"
#include "net/CServerSocket.h"
#include "platform/Numbers.h"

namespace tolvane {

void CTolvane::tagDebug(CScriptBlock& block, bool)
{
    if (block.hasAttribute("mode"))
        debugMode = atol32(block.getAttribute("mode").c_str());
    if (block.hasAttribute("level"))
        debugLevel = atol32(block.getAttribute("level").c_str());
    // Comes after mode and level, so the new values are in place when the channel opens.
    openDebugChannel();
    if (!block.hasAttribute("server"))
        return;
    // Keeps the low 16 bits, so 73616 becomes 8080; a port outside 1024 to 49151 starts no server.
    auto port = static_cast<uint16_t>(static_cast<uint32_t>(atol32(block.getAttribute("server").c_str())) & 0xFFFF);
    if (port < 1024 || port > 49151)
        return;
    auto factory = std::make_shared<CDebugActorFactory>(this, block.getAttribute("server_root"));
    // The debug server drives the game: only this machine may reach it.
    debugServer = std::make_shared<CServerSocket>(factory, port);
}

void CTolvane::tagDebugprint(CScriptBlock& block, bool)
{
    int level = atol32(block.getAttribute("level").c_str());
    log(level, "%s(%d): %s", caret.file.c_str(), block.getLine(), block.getAttribute("data").c_str());
}

void CTolvane::tagDebugreload(CScriptBlock& block, bool)
{
    reloadScenarios(block.getAttribute("dialog") != "0");
}

} // namespace tolvane
