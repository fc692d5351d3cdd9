/*
 * Switches auto mode, the two skips, the avoid screen, and the hide and backlog modes. The first
 * four return early when the state would not change; otherwise they store the flag, mirror it in
 * an s.status variable and, except for avoid, invoke a handler last. Hide and backlog deal with
 * the caret's status first; then setModeScreen fades layers and switches the message layer's links
 * and text tweens, the layer fades running as tweens of their own.
 */
#include "core/CTolvane.h"

#include "core/LayerPaths.h"
#include "core/script/CTolvaneVariables.h"
#include "graphics/CStage.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "media/CSoundManager.h"
#include "shell/CMultiTouch.h"
#include "shell/CTolvaneTouch.h"
#include "text/CBackLog.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

namespace {

const CTextLayer::TweenList& tweensOf(const CTolvane::TextTweenMap& map, const std::string& layer)
{
    // One shared empty list, so a missing layer yields a valid reference and adds nothing to the
    // map.
    static const CTextLayer::TweenList none;
    auto it = map.find(layer);
    return it == map.end() ? none : it->second;
}

} // namespace

void CTolvane::setAutoMode(bool on, bool force)
{
    if (on && !force && !autoModeAllowed)
        return;
    if (on == autoModeOn)
        return;
    autoModeOn = on;
    const CIconInfo& icon = autoModeIcons[currentMessageLayer];
    // An icon not marked as shown is not brought up here, yet switching off hides it anyway.
    if (!on || icon.shown)
        setLayerVisible(*stage, icon.layer, on);
    variables->setInt("s.status.automode", on ? 1 : 0);
    // The deadline a click wait armed for auto mode; a timed wait keeps its own.
    if (!on && !caret.hasWaitCondition())
        caret.deadline = 0;
    invokeHandler(on ? autoModeInHandler : autoModeOutHandler);
}

void CTolvane::setCommandSkip(bool on, bool force)
{
    if ((on && !force && !skipAllowed) || on == commandSkipOn)
        return;
    commandSkipOn = on;
    variables->setInt("s.status.commandskip", on ? 1 : 0);
    invokeHandler(on ? commandSkipInHandler : commandSkipOutHandler);
}

void CTolvane::setControlSkip(bool on)
{
    // Unlike setCommandSkip there is no force: without skipAllowed this skip cannot start.
    if ((on && !skipAllowed) || on == controlSkipOn)
        return;
    controlSkipOn = on;
    variables->setInt("s.status.controlskip", on ? 1 : 0);
    invokeHandler(on ? controlSkipInHandler : controlSkipOutHandler);
}

void CTolvane::setSkipAllowed(bool allowed)
{
    if (!allowed) {
        // Switching off does not depend on skipAllowed, so a skip that is on ends here and its out
        // handler is invoked.
        setCommandSkip(false, false);
        setControlSkip(false);
    }
    skipAllowed = allowed;
}

void CTolvane::setAvoid(bool on)
{
    if (on == avoidOn)
        return;
    avoidOn = on;
    std::shared_ptr<CStage> screen = stage;
    if (on) {
        // Without a renderer the layer stays null, but dragging, sound and the status variable
        // still change.
        std::shared_ptr<ILayer> layer = screen->renderer ? screen->renderer->createLayer() : nullptr;
        if (layer && screen->surfaceManager)
            layer->setSurface(screen->surfaceManager->getSurface(avoidFile));
        screen->avoidLayer = layer;
    } else {
        screen->avoidLayer.reset();
    }
    screen->rootLayer->setDragSuspended(on);
    bgm->setMute(on);
    se->setMute(on);
    variables->setInt("s.status.avoid", on ? 1 : 0);
}

namespace {

// The engine's layer at the path, its running tweens finished; null when
// there is none.
std::shared_ptr<CTolvaneLayer> fadeTarget(CStage& stage, const std::string& path)
{
    if (path.empty())
        return nullptr;
    auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(stage.rootLayer->findChild(path));
    // Finished now, so that an older fade cannot go on setting the alpha against the new one.
    if (layer)
        layer->finishTweens();
    return layer;
}

void fadeAlpha(const std::shared_ptr<CTolvaneLayer>& layer, float from, float to)
{
    // Held weakly, so the tween does not keep a removed layer alive; once the layer is gone its
    // steps do nothing.
    std::weak_ptr<CTolvaneLayer> target = layer;
    auto* tween = new TTween<float>(
        [target](float alpha) {
            if (std::shared_ptr<CTolvaneLayer> alive = target.lock())
                alive->setAlpha(alpha);
        },
        from, to, 1000, 0);
    layer->addTween(registerTween(tween));
}

} // namespace

void CTolvane::fadeInLayer(const std::string& path)
{
    std::shared_ptr<CTolvaneLayer> layer = fadeTarget(*stage, path);
    if (!layer)
        return;
    // Alpha goes to 0 before the layer is made visible, so it cannot show at its old alpha first.
    layer->setAlpha(0.0f);
    layer->setVisible(true);
    fadeAlpha(layer, 0.0f, 1.0f);
}

void CTolvane::fadeOutLayer(const std::string& path)
{
    std::shared_ptr<CTolvaneLayer> layer = fadeTarget(*stage, path);
    // Starts at the alpha left after the running tweens were finished, so a half-transparent layer
    // does not jump to 1 first.
    if (layer)
        fadeAlpha(layer, layer->getAlpha(), 0.0f);
}

void CTolvane::enterMode(STATUS mode, const CScriptBlock& inHandler)
{
    // A locked caret keeps its status, and the handler is not invoked.
    if (caret.status == STATUS_LOCKED)
        return;
    caret.setStatus(mode);
    touch->setUseTouchHold(false);
    invokeHandler(inHandler);
}

void CTolvane::setModeScreen(const std::set<std::string>& fadedLayers, bool entering)
{
    stage->rootLayer->setDragSuspended(entering);
    // A copy: a fade finishes the layer's tweens, whose ends may run anything.
    for (const std::string& path : std::set<std::string>(fadedLayers)) {
        if (entering)
            fadeOutLayer(path);
        else
            fadeInLayer(path);
    }
    if (std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer) {
        if (entering)
            layer->disableLinks();
        else
            layer->enableLinks();
        layer->finishTextTween();
        layer->playTextTween(tweensOf(entering ? textTweensHide : textTweensShow, currentMessageLayer), false);
    }
    if (entering)
        hideGlyph();
}

void CTolvane::fadeBacklogIcon(bool in)
{
    auto icon = backlogIcons.find(currentMessageLayer);
    if (icon == backlogIcons.end() || !icon->second.shown || icon->second.layer.empty())
        return;
    // Copied, since finishing the layer's tweens may run code that changes backlogIcons.
    std::string path = icon->second.layer;
    if (in)
        fadeInLayer(path);
    else
        fadeOutLayer(path);
}

void CTolvane::enterHideMode()
{
    enterMode(STATUS_HIDE, hideInHandler);
    setModeScreen(hideWindowLayers, true);
}

void CTolvane::leaveHideMode()
{
    leaveMode();
    setModeScreen(hideWindowLayers, false);
}

void CTolvane::enterBacklogMode()
{
    std::shared_ptr<CBackLog> pages = backlog;
    auto view = stage->messageLayers.find(backlogName);
    // Without a view layer or any page the mode is still entered, just with no page built.
    if (view != stage->messageLayers.end() && view->second.layer && !pages->pages.empty()) {
        // The newest page first.
        pages->pageLayer = view->second.layer;
        // Pages count from 0: with five pages both ends of the displayed range are 4.
        const int32_t last = static_cast<int32_t>(pages->pages.size()) - 1;
        pages->firstDisplayedPage = pages->lastDisplayedPage = last;
        const auto i = static_cast<size_t>(last);
        // Fonts and blocks are lists of their own, so the index is checked against each before
        // use.
        if (i < pages->getPageFontStacks().size() && i < pages->getPageBlocks().size())
            pages->buildPageLayer(pages->getPageFontStacks()[i], pages->getPageBlocks()[i], false, pages->pageLayer);
        pages->pageLayer->playTextTween(pages->downInTweens, true);
    }
    enterMode(STATUS_BACKLOG, backlogInHandler);
    setModeScreen(backlogHideLayers, true);
    fadeBacklogIcon(true);
}

void CTolvane::leaveBacklogMode()
{
    leaveMode();
    setModeScreen(backlogHideLayers, false);
    fadeBacklogIcon(false);
    // Fetched only after the mode and the fades are dealt with, so the layers released belong to
    // the backlog held at this point.
    std::shared_ptr<CBackLog> pages = backlog;
    pages->releasePageLayers();
}

} // namespace tolvane
