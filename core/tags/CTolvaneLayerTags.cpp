/*
 * Creates, deletes, renames and changes the layers below the stage's root layer, and keeps the
 * save records in step with that tree. Creating a layer clears its path through tagLydel and
 * starts a fresh record list there; property changes add to the records, and a rename carries them
 * to the new path. A failed lookup or load returns before tree or records are touched. On a replay
 * only the stage changes. Shaders go straight to the renderer and are not recorded.
 */
#include "core/CTolvane.h"

#include "foundation/CTolvanePackFile.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "graphics/CLayer.h"
#include "graphics/CStage.h"
#include "graphics/CSurface.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"
#include "graphics/LayerProperties.h"
#include "graphics/NumberText.h"
#include "platform/Numbers.h"
#include "save/CSaveData.h"
#include "text/CLinkableTextLayer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

namespace {

std::shared_ptr<ILayer> newRendererLayer(const std::shared_ptr<IGraphicsRenderer>& renderer)
{
    return renderer ? renderer->createLayer() : std::make_shared<CLayer>(nullptr);
}

std::shared_ptr<ISurface> newSurface(const std::shared_ptr<IGraphicsRenderer>& renderer)
{
    return renderer ? renderer->createSurface() : CSurface::create();
}

// A plain colour image: six digits (or "0x" and six) are opaque RGB, any
// other length is ARGB as written. Null when the size cannot be allocated.
std::shared_ptr<ISurface> colourSurface(const std::shared_ptr<IGraphicsRenderer>& renderer, const CScriptBlock& block)
{
    const std::string& colour = block.getAttribute("color");
    bool opaque = colour.size() == 6 ||
                  (colour.size() == 8 && colour[0] == '0' && (colour[1] == 'x' || colour[1] == 'X'));
    // Base 16 accepts the "0x" prefix too. "0xFF8000" reads as 00FF8000 and becomes FFFF8000
    // below, while "80FF0000" keeps its own alpha of 80.
    uint32_t pixel = static_cast<uint32_t>(std::strtoul(colour.c_str(), nullptr, 16));
    if (opaque)
        pixel |= 0xFF000000u;
    std::shared_ptr<ISurface> surface = newSurface(renderer);
    // A nonzero result from allocate means failure.
    if (!surface ||
        surface->allocate(atol32(block.getAttribute("width").c_str()), atol32(block.getAttribute("height").c_str()),
                          opaque ? ISurface::FORMAT_RGB32 : ISurface::FORMAT_ARGB32, 0))
        return nullptr;
    surface->lock();
    surface->fill(pixel);
    surface->extendEdges();
    return surface;
}

} // namespace

void CTolvane::tagLyc(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CStage> screen = stage;
    const std::string& id = block.getAttribute("id");
    // Puts the layer at the path and makes this block the sole record there, dropping older
    // property and edit records, which belonged to the former layer.
    auto store = [&](std::shared_ptr<ILayer> layer) {
        screen->rootLayer->setChild(
            id, std::make_shared<CTolvaneLayer>(screen->renderer, screen->surfaceManager, std::move(layer)));
        if (!replay)
            saveData->layerBlocks[id] = {block};
    };

    // Fast-forwarding loads nothing, but the record must still build the
    // layer properly when this state is saved and loaded.
    if (debugSkipTarget != 0) {
        CScriptBlock deletion("lydel", block.getLine());
        deletion.setAttribute("id", id);
        tagLydel(deletion, replay);
        store(newRendererLayer(screen->renderer));
        return;
    }

    std::shared_ptr<CSurfaceManager> surfaces = screen->surfaceManager;
    // A file that loads wins over "color"; the plain colour image is only the fallback.
    std::shared_ptr<ISurface> image = surfaces ? surfaces->getSurface(block.getAttribute("file")) : nullptr;
    if (!image) {
        // The colour image is made within the last condition, so it is tried only when all three
        // attributes are present.
        if (!block.hasAttribute("width") || !block.hasAttribute("height") || !block.hasAttribute("color") ||
            !(image = colourSurface(screen->renderer, block))) {
            reportTagError(1, block, "指定されたファイルは見つからないか、非対応形式です。");
            return;
        }
    }
    std::shared_ptr<ISurface> mask;
    if (block.hasAttribute("mask")) {
        mask = surfaces ? surfaces->getSurface(block.getAttribute("mask")) : nullptr;
        // Only an 8-bit alpha surface can serve as mask. On failure the surfaces obtained so far
        // are released, and the layer now at this path stays, since deletion comes later.
        if (!mask || mask->getFormat() != ISurface::FORMAT_ALPHA8) {
            reportTagError(1, block, "指定されたファイルは見つからないか、非対応形式です。");
            if (surfaces) {
                surfaces->releaseBySurface(image);
                if (mask)
                    surfaces->releaseBySurface(mask);
            }
            return;
        }
    }

    std::shared_ptr<ILayer> layer = newRendererLayer(screen->renderer);
    layer->setSurface(image);
    if (mask)
        layer->setMaskSurface(mask);
    // Puts the anchor at the centre, 100 and 50 for a 200 by 100 image; the size is asked for only
    // after the image is set.
    layer->setAnchorX(layer->getWidth() / 2);
    layer->setAnchorY(layer->getHeight() / 2);

    CScriptBlock deletion("lydel", block.getLine());
    deletion.setAttribute("id", id);
    // Must come before store: afterwards it would delete the new layer and its record.
    tagLydel(deletion, replay);
    store(std::move(layer));
}

void CTolvane::tagLydel(CScriptBlock& block, bool replay)
{
    std::vector<std::string> paths;
    std::shared_ptr<CStage> screen = stage;
    // Collects the paths of the layers removed, so that the records of children go along with
    // those of the layer named.
    screen->deleteLayer(block.getAttribute("id"), &paths);
    if (replay)
        return;
    for (const std::string& path : paths)
        saveData->layerBlocks.erase(path);
}

void CTolvane::tagLyrename(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CStage> screen = stage;
    const std::string id = block.getAttribute("id");
    const std::string to = block.getAttribute("to");
    std::shared_ptr<CLayerSet> layer = screen->rootLayer->findChild(id);
    if (!layer) {
        reportTagError(1, block, "指定されたレイヤーが見つかりません。");
        return;
    }
    std::vector<std::string> oldPaths;
    // Takes the layer off its old path. The pointer held above keeps it alive until setChild, and
    // the collected paths tell which records have to move.
    screen->deleteLayer(id, &oldPaths);
    screen->rootLayer->setChild(to, layer);
    if (replay)
        return;

    CSaveData& records = *saveData;
    auto move = [](auto& map, const std::string& from, const std::string& into) {
        auto it = map.find(from);
        if (it == map.end())
            return;
        // The value is taken out before its entry is erased, which would destroy it. An entry
        // already under the new path is overwritten.
        auto value = std::move(it->second);
        map.erase(it);
        map[into] = std::move(value);
    };
    for (const std::string& path : oldPaths) {
        auto record = records.layerBlocks.find(path);
        if (record == records.layerBlocks.end())
            continue;
        // Swaps the leading id for the new one: renaming "a" to "b" turns "a.c" into "b.c". The
        // min keeps substr from throwing on a path shorter than the id.
        const std::string renamed = to + path.substr(std::min(id.size(), path.size()));
        CSaveData::BlockList blocks = std::move(record->second);
        records.layerBlocks.erase(record);
        // Each block names its layer by itself, so without the new id a replay would look for the
        // old path.
        for (CScriptBlock& kept : blocks)
            kept.setAttribute("id", renamed);
        records.layerBlocks[renamed] = std::move(blocks);

        auto message = screen->messageLayers.find(path);
        if (message == screen->messageLayers.end() || !message->second.layer)
            continue;
        // The iterator "message" is invalid from here on, as its entry is erased. The maps below
        // share the same path as key and have to move together.
        move(screen->messageLayers, path, renamed);
        move(screen->messageLayerTweens, path, renamed);
        move(records.pageRecords, path, renamed);
        move(records.pageFontStacks, path, renamed);
        move(records.pageProhibitBlocks, path, renamed);
        move(records.pendingProhibitBlocks, path, renamed);
        move(records.pageIndentBlocks, path, renamed);
        move(records.pendingIndentBlocks, path, renamed);
    }
}

void CTolvane::tagLyprop(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CStage> screen = stage;
    const std::string& id = block.getAttribute("id");
    // The tree is searched first, so "!" stands for the root layer only when no such layer is
    // found under that name.
    std::shared_ptr<CTolvaneLayer> layer = std::dynamic_pointer_cast<CTolvaneLayer>(screen->rootLayer->findChild(id));
    if (!layer && id == "!")
        layer = screen->rootLayer;

    if (layer) {
        layer->applyProperties(block);
        // The list holds attribute names, and each of those attributes gives the path of a layer:
        // shadertexture="tex" tex="a.b" binds the surface of "a.b" as "tex". Names without an
        // attribute, layer or surface are left out, and the result is set even when empty.
        if (block.hasAttribute("shadertexture")) {
            std::vector<std::string> names;
            splitString(block.getAttribute("shadertexture"), ",", names, getEngineCharset());
            std::vector<ILayer::CShaderTexture> textures;
            for (const std::string& name : names) {
                if (!block.hasAttribute(name))
                    continue;
                std::shared_ptr<CLayerSet> source = screen->rootLayer->findChild(block.getAttribute(name));
                if (source && source->getSurface())
                    textures.push_back({name, source->getSurface()});
            }
            layer->setShaderTextures(textures);
        }
        if (block.hasAttribute("clickablethreshold"))
            layer->setClickableThreshold(atol32(block.getAttribute("clickablethreshold").c_str()));
        if (block.hasAttribute("draggable"))
            layer->setDraggable(block.getAttribute("draggable") != "0");
        if (block.hasAttribute("dragarea")) {
            std::vector<std::string> parts;
            splitStringWithEscapes(block.getAttribute("dragarea"), ",", "\\", parts, getEngineCharset());
            // Any other number of parts leaves the drag area as it was.
            if (parts.size() == 4) {
                float x1 = parsePropertyFloat(parts[0]);
                float y1 = parsePropertyFloat(parts[1]);
                float x2 = parsePropertyFloat(parts[2]);
                float y2 = parsePropertyFloat(parts[3]);
                // Both corners belong to the area, hence the added 1: "0,0,99,49" is 100 wide and
                // 50 high.
                layer->setDragArea(TRect<float>(x1, y1, x2 - x1 + 1, y2 - y1 + 1));
            }
        }
        if (block.hasAttribute("intermediate_render")) {
            const std::string& value = block.getAttribute("intermediate_render");
            layer->setIntermediateRender(value != "0");
            // The script's numbers are crossed over: "1" selects mode 2 and "2" selects mode 1.
            // Other values leave the mode alone, and "0" only switches the rendering off.
            if (value == "1")
                layer->setIntermediateRenderMode(2);
            else if (value == "2")
                layer->setIntermediateRenderMode(1);
        }
        if (block.hasAttribute("intermediate_render_mask") && screen->surfaceManager)
            layer->setMaskSurface(screen->surfaceManager->getSurface(block.getAttribute("intermediate_render_mask")));
        // Follows the alpha just applied, on a scale of 0 to 1: "51" gives 0.2.
        if (block.hasAttribute("alpha"))
            layer->fadeInAlpha = parsePropertyFloat(block.getAttribute("alpha")) / 255.0f;
        if (!replay)
            saveData->recordLayerEventBlock(block);
        return;
    }

    // A leading "~" names a message layer, so "~m" looks up "m". Only applyLayerProperties is used
    // for it; the attributes handled one by one above are not read here.
    if (!id.empty() && id[0] == '~') {
        auto message = screen->messageLayers.find(id.substr(1));
        if (message != screen->messageLayers.end() && message->second.layer) {
            applyLayerProperties(message->second.layer, block);
            if (!replay)
                saveData->recordLayerEventBlock(block);
            return;
        }
    }
    reportTagError(1, block, "指定されたレイヤーが見つかりません。");
}

void CTolvane::tagLyshader(CScriptBlock& block, bool)
{
    CTolvanePackFile file;
    // A nonzero result from open means failure.
    if (file.open(block.getAttribute("file"))) {
        reportTagError(1, block, "指定されたファイルが見つかりません。");
        return;
    }
    std::string text;
    char buffer[4096];
    // Reads until nothing more comes. Appending by count keeps the text right, as the buffer has
    // no terminating zero.
    for (size_t n; (n = file.read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    file.close();
    std::shared_ptr<IGraphicsRenderer> renderer = stage->renderer;
    if (!renderer)
        return;
    // An empty message means success; otherwise it is shown to the user below the error line.
    std::string message = renderer->compileShader(block.getAttribute("id"), text);
    if (!message.empty())
        reportTagError(1, block, "シェーダーのコンパイルに失敗しました。\n%s", message.c_str());
}

} // namespace tolvane
