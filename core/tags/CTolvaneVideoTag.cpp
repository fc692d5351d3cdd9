/*
 * Runs the video tag in two forms. With "id" it opens a pack file, finds a player for it by
 * content and hangs surface and player into the layer tree as a child named by that id. Without
 * "id" it hands the file to the stage's own player and moves the caret to STATUS_VIDEO. The open
 * and play calls return a true value on failure, so a negated call is the success case. In the
 * layer form all steps that report an error come before the old layer is deleted, so a bad file
 * leaves the old picture in place.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "foundation/CTolvanePackFile.h"
#include "graphics/CLayer.h"
#include "graphics/CStage.h"
#include "graphics/CSurface.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "media/CMja.h"
#include "media/CTheora.h"
#include "media/CVideo.h"
#include "platform/Numbers.h"
#include "save/CSaveData.h"
#include "shell/CTolvaneTouch.h"

#include <memory>
#include <string>

namespace tolvane {

namespace {

int32_t number(const CScriptBlock& block, const char* key)
{
    return atol32(block.getAttribute(key).c_str());
}

// The name as written, then with the motion-image and the Theora extension.
std::shared_ptr<CTolvanePackFile> openMovieFile(const std::string& name)
{
    // "op" is tried as "op", "op.mja" and "op.ogv", and the first that opens wins. Each try gets a
    // new object, so nothing of a failed open carries over.
    for (const char* extension : {"", ".mja", ".ogv"}) {
        auto file = std::make_shared<CTolvanePackFile>();
        if (!file->open(name + extension))
            return file;
    }
    return nullptr;
}

// The player that takes the file, tried by content: motion images first.
std::shared_ptr<IVideoLayer> openPlayer(const std::shared_ptr<ISurface>& surface,
                                        const std::shared_ptr<CTolvanePackFile>& file, bool loop)
{
    std::shared_ptr<CMja> mja = CMja::create();
    if (mja && !mja->open(surface, file, loop))
        return mja;
    // The refused attempt has read into the file.
    if (file->seek(0, 0) != 0)
        return nullptr;
    std::shared_ptr<CTheora> theora = CTheora::create();
    if (theora && !theora->open(surface, file, loop))
        return theora;
    return nullptr;
}

} // namespace

void CTolvane::tagVideo(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CStage> screen = stage;

    if (block.hasAttribute("id")) {
        const std::string& id = block.getAttribute("id");
        std::shared_ptr<CTolvanePackFile> file = openMovieFile(block.getAttribute("file"));
        if (!file) {
            reportTagError(1, block, "指定されたファイルは見つかりません。");
            return;
        }
        const std::shared_ptr<IGraphicsRenderer>& renderer = screen->renderer;
        // Without a renderer, surface and layer are the plain classes. A surface that could not be
        // made ends in the same error as a refused file.
        std::shared_ptr<ISurface> surface = renderer ? renderer->createSurface() : CSurface::create();
        // The attribute alone is enough: any value but "0" loops, an empty one too.
        const bool loop = block.hasAttribute("loop") && block.getAttribute("loop") != "0";
        std::shared_ptr<IVideoLayer> video = surface ? openPlayer(surface, file, loop) : nullptr;
        if (!video) {
            reportTagError(1, block, "指定されたファイルは非対応形式です。");
            return;
        }
        if (block.hasAttribute("delaymargin"))
            video->setDelayMargin(number(block, "delaymargin"));

        std::shared_ptr<ILayer> layer = renderer ? renderer->createLayer() : std::make_shared<CLayer>(nullptr);
        layer->setSurface(surface);
        layer->setAnchorX(layer->getWidth() / 2);
        layer->setAnchorY(layer->getHeight() / 2);

        // The old holder of the id goes through the handler of the deletion tag, under this tag's
        // line and replay flag, before the new child takes its name.
        CScriptBlock deletion("lydel", block.getLine());
        deletion.setAttribute("id", id);
        tagLydel(deletion, replay);
        screen->rootLayer->setChild(
            id, std::make_shared<CTolvaneLayer>(renderer, screen->surfaceManager, std::move(layer), std::move(video)));
        // Written after the deletion, and as a fresh list: this block becomes the only one
        // recorded for the id. A replay leaves the record as it is.
        if (!replay)
            saveData->layerBlocks[id] = {block};
        return;
    }

    if (debugSkipTarget != 0)
        return;
    std::shared_ptr<CVideo> player = screen->video;
    if (!player || player->play(toUtf8(block.getAttribute("file")), variables->getInt("s.videovol"),
                                number(block, "mode"))) {
        reportTagError(1, block, "再生に失敗しました。");
        return;
    }
    // Without "skip" the mode is 1, and it is stored even when the caret is locked.
    videoSkipMode = block.hasAttribute("skip") ? number(block, "skip") : 1;
    // A locked caret keeps its status and touch hold stays unchanged, though the video is already
    // playing.
    if (caret.status == STATUS_LOCKED)
        return;
    // Directly: the entry actions of a status change do not belong here.
    caret.setStatus(STATUS_VIDEO);
    if (touch)
        touch->setUseTouchHold(false);
}

} // namespace tolvane
