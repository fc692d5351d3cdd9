#pragma once

// The core's run state, item by item: the one list that initialize walks to
// set it back and the save data walks to write and restore it.

#include "core/CTolvane.h"
#include "graphics/CTweenQueue.h"
#include "graphics/TweenRegistry.h"

namespace tolvane {

// In the order the play state stores the saved items (a sequential archive
// relies on it). Each item says what a reset does with it:
//   item(member, key, initial)   set back to initial
//   kept(member, key)            left as it is (still saved)
//   setting(member, key, name)   set back to the integer setting
//   custom(member, key, reset)   set back by the call
// and where the play state keeps it: its archive key, or NOT_SAVED. Not
// listed: the owned objects (the key configuration and the variables are
// saved by the save data with its own items), the caches and the frame
// flags.
template <typename Visitor>
void CTolvane::walkRunState(Visitor& v)
{
    v.item(autoModeAllowed, 1, false);
    v.item(autoModeOn, 72, false);
    v.item(autoModeIcons, 19, {});
    v.item(skipAllowed, 2, true);
    v.kept(commandSkipOn, 73);
    v.kept(controlSkipOn, 74);
    // Dropped without running.
    v.item(deferredCalls, NOT_SAVED, {});
    v.item(macroFiles, 36, {"macro.iet"});
    v.item(alreadyReadOn, 71, true);
    v.item(lastBlockWasRead, NOT_SAVED, false);
    v.custom(caret, 3, [this] { replaceCaret(CCaret()); });
    v.item(callStack, 4, {});
    v.item(queuedHandlers, NOT_SAVED, {});
    v.item(rclickRequested, NOT_SAVED, false);
    v.item(hideRequested, NOT_SAVED, false);
    v.item(backlogRequested, NOT_SAVED, false);
    v.item(rclickAllowed, 6, false);
    v.item(rclickFile, 51, "rclick.iet");
    v.item(inRclickRoutine, 7, false);
    v.item(rclickDepth, 8, 0);
    v.item(autosaveMode, 5, 0);
    v.item(debugSkipTarget, NOT_SAVED, 0);
    v.setting(debugMode, 9, "ini.DebugMode");
    v.setting(debugLevel, 39, "ini.DebugLevel");
    v.item(stopByClick, 57, true);
    v.item(stopByStop, 58, true);
    v.item(syncSeChannels, 35, {});
    v.kept(skipUnread, 68);
    v.item(avoidFile, 81, "");
    v.kept(avoidWindowButton, 82);
    v.item(currentMessageLayer, 11, "");
    v.item(messageLayerStack, 12, {});
    v.item(defaultFont, 63, CFontProperty());
    v.custom(fontStacks, NOT_SAVED, [this] {
        fontStacks.clear();
        fontStacks[""].push_back(defaultFont);
        fontStacks["backlog"].push_back(defaultFont);
    });
    v.item(textTweensIn, NOT_SAVED, {});
    v.item(textTweensOut, NOT_SAVED, {});
    v.item(textTweensShow, NOT_SAVED, {});
    v.item(textTweensHide, NOT_SAVED, {});
    v.item(rubyOpen, NOT_SAVED, false);
    v.item(rubyText, NOT_SAVED, "");
    v.item(rubyBase, NOT_SAVED, "");
    v.item(hideAllowed, 15, false);
    v.item(hideWindowLayers, 16, {});
    v.item(backlogName, 62, "backlog");
    v.item(backlogWrite, 52, true);
    v.item(backlogIncludeFont, 61, true);
    v.item(backlogAllowed, 17, false);
    v.item(backlogHideLayers, 37, {});
    v.item(backlogIcons, 20, {});
    v.item(glyphInfos, 18, {});
    v.custom(transitionTween, NOT_SAVED, [this] {
        if (transitionTween != 0 && findTween(transitionTween))
            finishTween(transitionTween);
        transitionTween = 0;
    });
    v.custom(openTweenQueue, NOT_SAVED, [this] { openTweenQueue.reset(); });
    v.item(openTweenLayers, NOT_SAVED, {});
    v.item(openTweenSetSync, NOT_SAVED, false);
    v.item(screenDirection, NOT_SAVED, 0);
    v.item(previousScreenDirection, NOT_SAVED, 0);
    v.item(mouseAutoHideDelay, 79, 0);
    v.item(cursorHidden, NOT_SAVED, false);
    v.item(lastMouseMove, NOT_SAVED, 0);
    v.item(pushKeyHandlers, 56, {});
    v.item(repeatKeyHandlers, 78, {});
    v.item(autoModeInHandler, 40, {});
    v.item(autoModeOutHandler, 41, {});
    v.item(commandSkipInHandler, 42, {});
    v.item(commandSkipOutHandler, 43, {});
    v.item(controlSkipInHandler, 44, {});
    v.item(controlSkipOutHandler, 45, {});
    v.item(hideInHandler, 46, {});
    v.item(hideOutHandler, 47, {});
    v.item(backlogInHandler, 48, {});
    v.item(backlogOutHandler, 49, {});
    // Window buttons stay bound across a reset.
    v.kept(windowButtonHandlers, 83);
    v.kept(defaultWindowButtonHandler, 77);
    v.item(dirChangeHandler, 33, {});
    v.item(bgmHandle, NOT_SAVED, 0);
    v.item(previousBgmHandle, NOT_SAVED, 0);
    v.item(seChannels, NOT_SAVED, {});
    v.item(luaOnEnterFrame, 34, "");
    v.item(luaOnClickWaitIn, 38, "");
    v.item(luaOnClickWaitOut, 50, "");
    v.item(luaOnSave, 69, "");
    v.item(luaOnLoad, 70, "");
    v.item(luaOnInputEvent, 84, "");
    v.item(luaOnDebugSkipOut, 80, "");
}

} // namespace tolvane
