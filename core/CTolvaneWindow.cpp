/*
 * Answers window events. A button press ends the mode the scenario is in, then runs the handler
 * bound to that button or the default one. A resize renews the renderer's mode, fits the stage and
 * places an open text field again; a maximize ends in the same steps.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/CStage.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/TweenRegistry.h"
#include "media/CVideo.h"
#include "shell/CDialog.h"
#include "shell/CGameWindow.h"
#include "shell/CTextField.h"

namespace tolvane {

bool CTolvane::onWindowButton(int button)
{
    auto found = windowButtonHandlers.find(button);
    bool bound = found != windowButtonHandlers.end();
    if (!bound && defaultWindowButtonHandler.getName().empty())
        return false;
    // While avoid is on, avoidWindowButton decides: 0 returns true and 1 returns false, both
    // without running the handler, and 2 switches avoid off and goes on to it.
    if (avoidOn) {
        if (avoidWindowButton == 0)
            return true;
        if (avoidWindowButton == 1)
            return false;
        if (avoidWindowButton == 2)
            setAvoid(false);
    }
    // The handler runs in a normal state: the current mode ends first.
    switch (caret.status) {
    case STATUS_HIDE:
        leaveHideMode();
        break;
    case STATUS_BACKLOG:
        leaveBacklogMode();
        break;
    case STATUS_VIDEO:
        if (stage->video)
            stage->video->stop();
        leaveMode();
        break;
    case STATUS_HTTP:
        leaveMode();
        break;
    case STATUS_DIALOG:
        onDialogClosed(0, "");
        if (dialog)
            dialog->destroy();
        break;
    default:
        // A transition is known by the stage's state, not by the caret's status, so it is ended
        // here under whatever status has no case above.
        if (stage->transitionState != 0) {
            if (transitionTween != 0 && findTween(transitionTween))
                finishTween(transitionTween);
            stage->flip();
            leaveMode();
        }
        break;
    }
    variables->setInt("s.status.windowbutton", button);
    CScriptBlock handler = bound ? found->second : defaultWindowButtonHandler;
    return !invokeHandler(handler);
}

void CTolvane::onWindowResized()
{
    if (stage->softwareRenderer)
        return;
    // The back buffer follows the window; the loader thread holds no GL
    // work, but must not run while the device's objects go and come back.
    auto gpu = std::dynamic_pointer_cast<CGpuRenderer>(stage->renderer);
    if (gpu && window && window->getHwnd()) {
        if (stage->surfaceManager)
            stage->surfaceManager->stopWorker();
        gpu->changeMode(window->getHwnd(), 1, true);
        if (stage->surfaceManager)
            stage->surfaceManager->startWorker();
    }
    if (stage->transitionState != 0)
        stage->captureRequested = true;
    // The field below is placed by the stage's scale and offsets, so the stage is fitted first.
    // With scale 1.5 and offsetX 20, a left edge of 100 lands at 170 and a width of 200 becomes
    // 300.
    stage->fitToWindow();
    if (textEntryField) {
        // The field keeps its text and follows the game picture.
        auto field = std::static_pointer_cast<CTextField>(textEntryField);
        const TRect<int>& r = textFieldRect;
        field->create(static_cast<int>(r.getLeft() * stage->scale + stage->offsetX),
                      static_cast<int>(r.getTop() * stage->scale + stage->offsetY),
                      static_cast<int>(r.getWidth() * stage->scale), static_cast<int>(r.getHeight() * stage->scale),
                      std::string());
    }
}

void CTolvane::onMaximize(bool fromMaximizeBox)
{
    if (stage->softwareRenderer)
        return;
    // A nonzero s.enablemaximizedwindow prevents fullscreen only when the maximize box was used.
    if ((!fromMaximizeBox || variables->getInt("s.enablemaximizedwindow") == 0) && window)
        window->setFullscreen();
    onWindowResized();
}

} // namespace tolvane
