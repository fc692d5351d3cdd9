/*
 * Starts event handlers, either as scenario moves or as Lua functions. onLayerEvent drops some
 * layer events and passes the rest to runOrQueueHandler, which gives the block to invokeHandler at
 * once or queues it, depending on caret.status. callLuaHandler stands apart and runs the function
 * named in a slot.
 */
#include "core/CTolvane.h"

#include "lua/CLua.h"

namespace tolvane {

bool CTolvane::invokeHandler(CScriptBlock block)
{
    if (block.getName().empty())
        return true;
    // Zero leaves the block to the code below. A verdict of 2 returns true and another nonzero one
    // returns false, both without a move. A filter that fails is logged and its verdict ignored.
    int verdict = 0;
    std::shared_ptr<CLua> host = lua;
    if (host->callEventFilter(block, verdict))
        log(1, "[Lua] EventFilter %s: %s", block.getName().c_str(), host->errorText.c_str());
    else if (verdict != 0)
        return verdict == 2;

    bool hasFile = block.hasAttribute("file");
    bool hasLabel = block.hasAttribute("label");
    bool hasHandler = block.hasAttribute("handler");
    if (!hasFile && !hasLabel) {
        // Nothing to move to and nothing to run: nothing started.
        if (!hasHandler || call(CScenarioFile(), CScenarioLabel(), true))
            return true;
    } else {
        CScenarioFile file(block.getAttribute("file"));
        CScenarioLabel label(block.getAttribute("label"));
        bool jumps = !block.hasAttribute("call") || block.getAttribute("call") == "0";
        if (jumps ? jump(file, label) : call(file, label, false))
            return true;
    }
    // Reached once the jump or call has succeeded, so a failed one reserves no tag.
    if (hasHandler) {
        std::string name = block.getAttribute("handler");
        block.setName(std::move(name));
        caret.reservedTags.push_back(std::move(block));
    }
    return false;
}

void CTolvane::runOrQueueHandler(CScriptBlock block)
{
    switch (caret.status) {
    case STATUS_RUN:
    case STATUS_CLICK_WAIT:
    case STATUS_STOP:
    case STATUS_WAIT:
        invokeHandler(std::move(block));
        break;
    default:
        queuedHandlers.push_back(std::move(block));
        break;
    }
}

void CTolvane::onLayerEvent(ILayer::EVENT_TYPE type, bool penetration, CScriptBlock block)
{
    if (avoidOn)
        return;
    if (!penetration) {
        // Clicks and rollovers have a flag each: of two layers clicked in one frame, the first
        // event goes on and the second is dropped. Other kinds have no flag, and penetrating
        // events skip the test.
        bool* fired = type == ILayer::EVENT_CLICK      ? &clickFiredThisFrame
                      : type == ILayer::EVENT_ROLLOVER ? &rolloverFiredThisFrame
                                                       : nullptr;
        if (fired) {
            if (*fired)
                return;
            *fired = true;
        }
    }
    runOrQueueHandler(std::move(block));
}

void CTolvane::callLuaHandler(std::string& slot, const char* what)
{
    if (slot.empty())
        return;
    // The handler may name another one while it runs: only the one that
    // failed is forgotten.
    std::string name = slot;
    // This reference keeps the host alive for errorText even if the handler replaces lua.
    std::shared_ptr<CLua> host = lua;
    if (host->callFunction(name)) {
        log(1, "[Lua] %s %s: %s", what, name.c_str(), host->errorText.c_str());
        if (slot == name)
            slot.clear();
    }
}

} // namespace tolvane
