#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "foundation/CDynamicVariables.h"
#include "graphics/CStage.h"
#include "platform/OsHelpers.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "media/CSoundManager.h"
#include "shell/CMultiTouch.h"
#include "shell/CTolvaneTouch.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

namespace {

void setLayerVisible(CStage& stage, const std::string& path, bool visible)
{
    if (path.empty())
        return;
    if (std::shared_ptr<CLayerSet> layer = stage.rootLayer->findChild(path))
        layer->setVisible(visible);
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
    if ((on && !skipAllowed) || on == controlSkipOn)
        return;
    controlSkipOn = on;
    variables->setInt("s.status.controlskip", on ? 1 : 0);
    invokeHandler(on ? controlSkipInHandler : controlSkipOutHandler);
}

void CTolvane::setSkipAllowed(bool allowed)
{
    if (!allowed) {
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
    if (layer)
        layer->finishTweens();
    return layer;
}

void fadeAlpha(const std::shared_ptr<CTolvaneLayer>& layer, float from, float to)
{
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
    layer->setAlpha(0.0f);
    layer->setVisible(true);
    fadeAlpha(layer, 0.0f, 1.0f);
}

void CTolvane::fadeOutLayer(const std::string& path)
{
    std::shared_ptr<CTolvaneLayer> layer = fadeTarget(*stage, path);
    if (layer)
        fadeAlpha(layer, layer->getAlpha(), 0.0f);
}

void CTolvane::showGlyph()
{
    if (!shownGlyph.empty())
        return;
    const CGlyphInfo& info = glyphInfos[currentMessageLayer];
    const CScriptBlock* next = getBlock(caret.file, caret.index);
    bool pageEnd = next && next->getName() == "rp";
    if (pageEnd ? (!info.rpGlyphSet || info.rpGlyphLayer.empty()) : (!info.glyphSet || info.glyphLayer.empty()))
        return;
    shownGlyph = pageEnd ? info.rpGlyphLayer : info.glyphLayer;
    const TPoint<int>& position = pageEnd ? info.rpPosition : info.position;
    std::shared_ptr<CLayerSet> layer = stage->rootLayer->findChild(shownGlyph);
    if (!layer)
        return;
    if (!info.homing) {
        layer->setVisible(true);
        return;
    }
    layer->setLeft(static_cast<float>(position.getX()));
    layer->setTop(static_cast<float>(position.getY()));
    layer->setVisible(true);
    glyphHolder->setChild("", layer);
    glyphHolder->flip();
    if (stage->currentMessageLayer)
        stage->currentMessageLayer->attachGlyph(glyphHolder);
    stage->rootLayer->setChild(shownGlyph, nullptr);
    stage->rootLayer->flip();
}

void CTolvane::hideGlyph()
{
    if (shownGlyph.empty())
        return;
    const CGlyphInfo& info = glyphInfos[currentMessageLayer];
    if (!info.homing) {
        setLayerVisible(*stage, shownGlyph, false);
    } else if (std::shared_ptr<CLayerSet> layer = glyphHolder->findChild("")) {
        layer->setVisible(false);
        glyphHolder->setChild("", nullptr);
        glyphHolder->flip();
        if (stage->currentMessageLayer)
            stage->currentMessageLayer->attachGlyph(nullptr);
        stage->rootLayer->setChild(shownGlyph, layer);
    }
    shownGlyph.clear();
}

void CTolvane::setSystemVariables()
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    variables->setInt("s.engineversion", 1);
    variables->setString("s.builddate", __DATE__ " " __TIME__);
    variables->setInt("s.minimumsupportversion", 1103);
    variables->setInt("s.savedataversion", 1003);
    variables->setString("s.datapath", settings->getString("GameDataPath"));
    variables->setString("s.savepath", settings->getString("SaveDataPath"));
    variables->setString("s.copyright", "Tolvane scenario engine");
    for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip",
                             "s.status.alreadyread", "s.status.avoid"})
        variables->setInt(name, 0);
    variables->erase("s.lp64");
    int major = 0;
    int minor = 0;
    getOsVersion(major, minor);
    variables->setString("s.windowsversion", std::to_string(major) + "." + std::to_string(minor));
    variables->setInt("s.windowstouch", touch->isRegistered() ? 1 : 0);
    variables->setInt("s.status.windowbutton", 0);
    for (const char* name :
         {"s.windowsfeaturelevel", "s.llp64", "s.arm64ec", "s.iphonemodel", "s.iphoneversion", "s.iphonelanguage",
          "s.iphone64", "s.androidmodel", "s.androidversion", "s.versioncode", "s.versionname",
          "s.status.screendirection", "s.status.screendirectionprevious", "s.status.statusbar",
          "s.enterbuttonassign", "s.macosmodel", "s.macosversion"})
        variables->erase(name);
    previousScreenDirection = screenDirection;
}

void CTolvane::applyVolumes()
{
    int32_t bgmVolume = variables->getInt("s.bgmvol");
    int32_t seVolume = variables->getInt("s.sevol");
    if (bgm->getMasterVolume() != bgmVolume)
        bgm->setMasterVolume(bgmVolume);
    if (se->getMasterVolume() != seVolume)
        se->setMasterVolume(seVolume);
    for (auto it = seChannels.begin(); it != seChannels.end();) {
        if (se->getPlayState(it->second) == 0) {
            it = seChannels.erase(it);
            continue;
        }
        if (CVariant* gain = variables->find("s.segain." + it->first)) {
            int32_t value = gain->toInt();
            if (se->getChannelGain(it->second, 1) != value)
                se->setGain(it->second, 1, value, 0);
        }
        ++it;
    }
}

} // namespace tolvane
