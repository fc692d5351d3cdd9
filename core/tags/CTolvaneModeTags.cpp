/*
 * Sets the auto, skip, already-read and hide modes from tag attributes and lets a script issue the
 * commands a player could. The mode tags write settings straight into the core, while forbidding
 * auto mode or skip also ends one that is running. In tagExec some commands act at once, and
 * others raise a request flag and put the script into a short wait so that the update can pick it
 * up.
 */
#include "core/CTolvane.h"

#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "foundation/TimeHelpers.h"
#include "graphics/CStage.h"
#include "shell/CGameWindow.h"
#include "shell/CTolvaneTouch.h"

#include <vector>

namespace tolvane {

namespace {

// Present and not "0"; an absent attribute reads as "", which counts as on.
bool notZero(const CScriptBlock& block, const std::string& key)
{
    return block.getAttribute(key) != "0";
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    splitString(text, ",", items, getEngineCharset());
    return items;
}

} // namespace

void CTolvane::tagAutomode(CScriptBlock& block, bool)
{
    // The icon is kept per message layer, with an entry created on first use. Without a layer
    // attribute it is hidden but keeps its former layer name.
    CIconInfo& icon = autoModeIcons[currentMessageLayer];
    if (block.hasAttribute("layer")) {
        icon.shown = true;
        icon.layer = block.getAttribute("layer");
    } else {
        icon.shown = false;
    }
    // These optional settings keep their value when the attribute is missing, unlike "allow",
    // where missing counts as on.
    if (block.hasAttribute("stopbyclick"))
        stopByClick = notZero(block, "stopbyclick");
    if (block.hasAttribute("stopbystop"))
        stopByStop = notZero(block, "stopbystop");
    if (block.hasAttribute("syncse"))
        syncSeChannels = splitList(block.getAttribute("syncse"));
    // A running auto mode is ended before the permission is cleared.
    if (!notZero(block, "allow")) {
        setAutoMode(false, false);
        touch->setUseTouchHold(false);
    }
    autoModeAllowed = notZero(block, "allow");
}

void CTolvane::tagSkip(CScriptBlock& block, bool)
{
    // Forbidding ends a running skip first, with its out handler.
    setSkipAllowed(notZero(block, "allow"));
    if (block.hasAttribute("unread"))
        skipUnread = notZero(block, "unread");
}

void CTolvane::tagAlreadyread(CScriptBlock& block, bool)
{
    alreadyReadOn = notZero(block, "mode");
}

void CTolvane::tagHide(CScriptBlock& block, bool)
{
    hideAllowed = notZero(block, "allow");
    if (block.hasAttribute("window")) {
        // The list replaces the former set as a whole, and repeats fall away: "a,b,a" leaves two
        // names.
        std::vector<std::string> layers = splitList(block.getAttribute("window"));
        hideWindowLayers = std::set<std::string>(layers.begin(), layers.end());
    }
}

void CTolvane::tagExec(CScriptBlock& block, bool)
{
    const std::string& command = block.getAttribute("command");
    // Without a mode, "automode" switches on, while "skip" toggles: it turns on if commandSkipOn
    // is false and off if it is true.
    bool hasMode = block.hasAttribute("mode");
    bool* request = nullptr;
    if (command == "rclick") {
        request = &rclickRequested;
    } else if (command == "hide") {
        request = &hideRequested;
    } else if (command == "backlog") {
        request = &backlogRequested;
    } else if (command == "automode") {
        setAutoMode(!hasMode || notZero(block, "mode"), true);
    } else if (command == "skip") {
        setCommandSkip(hasMode ? notZero(block, "mode") : !commandSkipOn, true);
    } else if (command == "fullscreen") {
        onMaximize(false);
    } else if (command == "minimize") {
        if (window) {
            if (window->isMinimized())
                window->restore();
            else
                window->minimize();
        }
    }
    // Commands that have acted already, and unknown ones, stop here without making the script
    // wait.
    if (!request)
        return;
    // The update acts on the request when it next handles input; the wait
    // ends on a following frame so that the runner gets there.
    *request = true;
    setStatus(STATUS_WAIT);
    uint32_t now = getTimeMs();
    // The wait is due at once. A deadline of 0 would mean none, so a clock reading of 0 becomes 1.
    caret.deadline = now == 0 ? 1 : now;
}

} // namespace tolvane
