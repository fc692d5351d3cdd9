/*
 * Builds frame animations from a series of tags: init makes the animation with its first frame and
 * puts it in the stage's tree under the id, add puts a further frame at a time, and end passes a
 * null frame for a time. Images come from the surface manager and have to be given back on a path
 * that does not keep them. Outside fast-forwarding, a tag that fails returns before it is recorded
 * in the save data's block list for the id.
 */
#include "core/CTolvane.h"

#include "graphics/CAnimationLayer.h"
#include "graphics/CLayer.h"
#include "graphics/CStage.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"
#include "graphics/LayerProperties.h"
#include "platform/Numbers.h"
#include "save/CSaveData.h"

#include <memory>
#include <string>

namespace tolvane {

namespace {

std::shared_ptr<ILayer> newRendererLayer(const std::shared_ptr<IGraphicsRenderer>& renderer)
{
    return renderer ? renderer->createLayer() : std::make_shared<CLayer>(nullptr);
}

// Gives a frame's images back to the surface manager that bound them.
void releaseFrame(CSurfaceManager* surfaces, const std::shared_ptr<ILayer>& frame)
{
    if (!surfaces || !frame)
        return;
    if (std::shared_ptr<ISurface> image = frame->getSurface())
        surfaces->releaseBySurface(image);
    if (std::shared_ptr<ISurface> mask = frame->getMaskSurface())
        surfaces->releaseBySurface(mask);
}

} // namespace

void CTolvane::tagAnime(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CStage> screen = stage;
    const std::string id = block.getAttribute("id");
    const std::string mode = block.getAttribute("mode");
    std::shared_ptr<CSurfaceManager> surfaces = screen->surfaceManager;
    auto record = [&] {
        if (replay)
            return;
        // init starts the id's list afresh, since the blocks recorded before it belong to what
        // held the id earlier.
        if (mode == "init")
            saveData->layerBlocks[id] = {block};
        else
            saveData->layerBlocks[id].push_back(block);
    };
    auto store = [&](std::shared_ptr<ILayer> layer) {
        // Runs before setChild, so it acts on what the id held and not on the new layer.
        tagLydel(block, replay);
        screen->rootLayer->setChild(id, std::make_shared<CTolvaneLayer>(screen->renderer, surfaces, std::move(layer)));
    };

    // Fast-forwarding loads nothing; the records still rebuild the
    // animation when this state is saved and loaded.
    if (debugSkipTarget != 0) {
        // An empty layer takes the animation's place, so the id exists in the tree.
        if (mode == "init")
            store(newRendererLayer(screen->renderer));
        record();
        return;
    }

    std::shared_ptr<ILayer> frame;
    if (mode == "init" || mode == "add") {
        // Without a surface manager the image is null and the tag ends just below, so surfaces
        // needs no check further down.
        std::shared_ptr<ISurface> image = surfaces ? surfaces->getSurface(block.getAttribute("file")) : nullptr;
        if (!image) {
            reportTagError(1, block, "指定されたファイルは見つからないか、非対応形式です。");
            return;
        }
        std::shared_ptr<ISurface> mask;
        if (block.hasAttribute("mask")) {
            mask = surfaces->getSurface(block.getAttribute("mask"));
            // A mask is an 8-bit image; any other is an unsupported format.
            if (!mask || mask->getFormat() != ISurface::FORMAT_ALPHA8) {
                reportTagError(1, block, "指定されたファイルは見つからないか、非対応形式です。");
                surfaces->releaseBySurface(image);
                if (mask)
                    surfaces->releaseBySurface(mask);
                return;
            }
        }
        frame = newRendererLayer(screen->renderer);
        frame->setSurface(image);
        if (mask)
            frame->setMaskSurface(mask);
        // Half of each size puts the anchor at the centre, (100, 50) for 200 by 100. This comes
        // before the block's own properties, so it cannot overwrite them.
        frame->setAnchorX(frame->getWidth() * 0.5f);
        frame->setAnchorY(frame->getHeight() * 0.5f);
        applyLayerProperties(frame, block);
    }

    if (mode == "init") {
        auto animation = std::make_shared<CAnimationLayer>(screen->renderer);
        animation->setFrames(frame);
        if (block.hasAttribute("loop"))
            animation->setLoopCount(atol32(block.getAttribute("loop").c_str()));
        store(animation);
    } else if (mode == "add" || mode == "end") {
        std::shared_ptr<CLayerSet> node = screen->rootLayer->findChild(id);
        // Null when the id is unknown or holds another kind of layer, such as the empty one made
        // while fast-forwarding.
        auto animation = node ? std::dynamic_pointer_cast<CAnimationLayer>(node->getBackPage()) : nullptr;
        if (!animation) {
            reportTagError(1, block, "指定されたアニメーションが見つかりません。");
            releaseFrame(surfaces.get(), frame);
            return;
        }
        // A frame that does not land (time 0) or that the new one replaces
        // gives its images back, as a deleted animation does with its own.
        int32_t time = atol32(block.getAttribute("time").c_str());
        std::shared_ptr<ILayer> dropped = frame;
        if (time != 0) {
            // Looked up before addFrame puts the new frame at that time; dropped then keeps the
            // old one alive until its images are released.
            auto replaced = animation->getFrames().find(time);
            dropped = replaced == animation->getFrames().end() ? nullptr
                                                               : std::dynamic_pointer_cast<ILayer>(replaced->second);
        }
        animation->addFrame(frame, time);
        releaseFrame(surfaces.get(), dropped);
    } else {
        reportTagError(1, block, "modeパラメータが不正です。");
        return;
    }
    record();
}

} // namespace tolvane
