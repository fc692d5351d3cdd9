/*
 * Brings the prepared picture on screen, by a flip or a timed transition, and saves screenshots. A
 * transition sets up the stage, registers a tween that moves its alpha or mask step, and picks the
 * status the script waits in; the tween's end calls onTransitionEnd. For screenshots tagTakess
 * must run first, since it captures the screen that tagSavess later turns into a PNG file. Flips
 * and transitions do nothing during a debug skip.
 */
#include "core/CTolvane.h"
#include "core/tags/SaveFolderNames.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/CFileName.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "foundation/FilePaths.h"
#include "foundation/MultibyteString.h"
#include "foundation/TimeHelpers.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CLayer.h"
#include "graphics/CPng.h"
#include "graphics/CStage.h"
#include "graphics/CSurface.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"
#include "graphics/Rasteriser.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "platform/Numbers.h"
#include "shell/CTolvaneTouch.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

void CTolvane::tagFlip(CScriptBlock&, bool)
{
    if (debugSkipTarget != 0)
        return;
    std::shared_ptr<CStage> screen = stage;
    screen->flip();
}

void CTolvane::tagTrans(CScriptBlock& block, bool)
{
    if (debugSkipTarget != 0)
        return;
    std::shared_ptr<CStage> screen = stage;
    // The status changes without the entry actions of setStatus.
    auto switchStatus = [this](STATUS s) {
        // A locked script stays locked, and its touch setting is left alone too.
        if (caret.status == STATUS_LOCKED)
            return;
        caret.setStatus(s);
        touch->setUseTouchHold(false);
    };
    const std::string& type = block.getAttribute("type");
    if (type == "0") {
        screen->flip();
        switchStatus(STATUS_WAIT);
        uint32_t now = getTimeMs();
        caret.waitTime = true;
        // 0 would mean no deadline at all.
        caret.deadline = now == 0 ? 1 : now;
        return;
    }
    // An unknown type does nothing at all: no flip, no tween and no change of status.
    if (type != "1" && type != "2")
        return;

    // A negative time would run for weeks.
    int32_t time = std::max<int32_t>(atol32(block.getAttribute("time").c_str()), 0);
    // The tween may end after the core is gone, so the callback checks this token before it uses
    // the core.
    std::weak_ptr<char> alive = m_alive;
    auto ended = [this, alive] {
        if (!alive.expired())
            onTransitionEnd();
    };
    std::shared_ptr<IGraphicsRenderer> renderer = screen->renderer;
    if (type == "1") {
        // The layer is created once and reused by later transitions.
        if (!screen->transitionLayer)
            screen->transitionLayer = renderer ? renderer->createLayer() : std::make_shared<CLayer>(nullptr);
        std::shared_ptr<ILayer> layer = screen->transitionLayer;
        screen->transitionState = 1;
        auto* tween = new TTween<float>([layer](float alpha) { layer->setAlpha(alpha); }, 0.0f, 1.0f,
                                        static_cast<uint32_t>(time), 0);
        tween->setFinishCallback(ended);
        transitionTween = registerTween(tween);
        // The layer may still have the alpha of 1 that the last transition ended with; without
        // this, a frame drawn before the tween's first step could show it in full.
        layer->setAlpha(0);
    } else {
        std::shared_ptr<ISurface> rule = renderer ? renderer->createSurface() : CSurface::create();
        // loadFile returns true on failure. Returning here leaves the stage's transition state and
        // the script's status as they were.
        if (!rule || !screen->imageLoaders || screen->imageLoaders->loadFile(rule, block.getAttribute("rule"))) {
            reportTagError(1, block, "エクスターナルトランジション用のルール画像が読み込めません。");
            return;
        }
        // The mask takes one 8-bit grey value per pixel, so a colour image is refused.
        if (rule->getFormat() != ISurface::FORMAT_ALPHA8) {
            reportTagError(1, block,
                           "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。");
            return;
        }
        // A rule of exactly the game's size is used as it is. Another size is tiled over the
        // existing rule surface, with both locked for access to their pixels.
        if (rule->getWidth() == screen->gameWidth && rule->getHeight() == screen->gameHeight) {
            screen->ruleSurface = rule;
        } else if (screen->ruleSurface) {
            screen->ruleSurface->lock();
            rule->lock();
            tileSurface(*screen->ruleSurface, *rule);
        }
        int32_t vague = atol32(block.getAttribute("vague").c_str());
        screen->transitionState = 2;
        screen->maskVague = vague;
        // The step starts below the grey range and ends above it by the width of the soft edge:
        // with a vague of 32 it runs from -32 to 287. It is set here as well, so a frame drawn
        // before the tween's first step does not show an old value.
        screen->maskStep = -vague;
        // The tween must not keep the stage alive, so it holds a weak pointer and does nothing
        // once the stage is gone.
        std::weak_ptr<CStage> weakStage = screen;
        auto* tween = new TTween<int>(
            [weakStage](int step) {
                if (auto target = weakStage.lock())
                    target->setTransitionProgress(step);
            },
            -vague, 255 + vague, static_cast<uint32_t>(time), 0);
        tween->setFinishCallback(ended);
        transitionTween = registerTween(tween);
    }

    // "0" waits in STATUS_WAIT, "2" does so unless the player is skipping, and anything else, a
    // missing attribute included, uses STATUS_TRANSITION.
    const std::string& input = block.getAttribute("input");
    if (input == "0")
        switchStatus(STATUS_WAIT);
    else if (input == "2")
        switchStatus(isSkipping() ? STATUS_TRANSITION : STATUS_WAIT);
    else
        switchStatus(STATUS_TRANSITION);
}

void CTolvane::tagTakess(CScriptBlock&, bool)
{
    std::shared_ptr<CStage> screen = stage;
    std::shared_ptr<IGraphicsRenderer> renderer = screen->renderer;
    if (!renderer)
        return;
    // The surface is kept and overwritten by each later capture.
    if (!screen->screenshot)
        screen->screenshot = renderer->createSurface();
    renderer->captureScreen(screen->screenshot);
    // The stage's offset may move before the picture is used, so the one valid at capture time is
    // stored with it.
    screen->captureOffsetX = screen->offsetX;
    screen->captureOffsetY = screen->offsetY;
}

void CTolvane::tagSavess(CScriptBlock& block, bool)
{
    std::shared_ptr<CStage> screen = stage;
    int width = block.hasAttribute("width") ? atol32(block.getAttribute("width").c_str()) : screen->gameWidth;
    int height = block.hasAttribute("height") ? atol32(block.getAttribute("height").c_str()) : screen->gameHeight;
    const int charset = getEngineCharset();
    std::string name = block.getAttribute("file");
    // The picture goes below the save folder and nowhere else.
    if (width < 1 || height < 1 || leavesFolder(name, charset)) {
        reportTagError(1, block, "不正なパラメータです。");
        return;
    }
    std::shared_ptr<ISurface> picture = screen->captureScreenshot(width, height);
    if (!picture) {
        reportTagError(1, block, "takessタグを実行せずにsavessタグが実行されました。");
        return;
    }
    std::vector<uint8_t> png;
    png.reserve(102400);
    // savePlain returns true on failure, and then no file is touched.
    if (CPng().savePlain(picture, png, -1))
        return;
    // "shot" becomes "shot.png", while "shot.jpg" keeps its name though the content is still PNG.
    if (CFileName(name).getExtensionStart() < 0)
        name += ".png";
    std::string path = resolveInFolder(CDynamicVariables::getInstance()->getString("SaveDataPath"), name, charset);
    // A failure to write is not reported; the old file, if any, stays whole.
    writeFileAtomically(path, png.data(), png.size(), charset);
    // A cached image of this name would hide the new file, so it is dropped and the next use loads
    // from disk.
    if (screen->surfaceManager)
        screen->surfaceManager->dropCached(name);
}

} // namespace tolvane
