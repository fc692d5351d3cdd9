/*
 * Builds and copies message layers from the parts a stage provides. A new layer gets its own font
 * renderer over an ordered list of three font sources, all drawing through the stage's renderer.
 */
#include "text/CMessageLayerFactory.h"

#include "foundation/CFileFactory.h"
#include "graphics/CStage.h"
#include "text/CFontRenderer.h"
#include "text/CFreeTypeFont.h"
#include "text/CLinkableTextLayer.h"
#include "text/CRenderedFont.h"
#include "text/CSystemFont.h"

namespace tolvane {

std::vector<std::shared_ptr<CFont>> CMessageLayerFactory::createFonts(CStage& stage)
{
    // A face is tried as a font file of the game data first, then as a
    // pre-rendered font, then as an installed face.
    std::shared_ptr<CFile> file = stage.fileFactory ? stage.fileFactory->create() : nullptr;
    // Without a file factory the FreeType font gets a null file and can serve only faces already
    // loaded by others.
    return {
        std::make_shared<CFreeTypeFont>(std::move(file)),
        std::make_shared<CRenderedFont>(stage.imageLoaders, stage.fileFactory),
        std::make_shared<CSystemFont>(),
    };
}

std::shared_ptr<CLinkableTextLayer> CMessageLayerFactory::createMessageLayer(CStage& stage)
{
    auto fonts = std::make_shared<CFontRenderer>(createFonts(stage), stage.renderer);
    return std::make_shared<CLinkableTextLayer>(std::move(fonts), stage.renderer);
}

std::shared_ptr<CLinkableTextLayer>
CMessageLayerFactory::copyMessageLayer(const std::shared_ptr<CLinkableTextLayer>& layer)
{
    if (!layer)
        return nullptr;
    // Copying with state moves the links, so the source layer keeps its text but no longer reacts.
    std::unique_ptr<IDisplayObject> copy = layer->clone(true);
    auto* text = dynamic_cast<CLinkableTextLayer*>(copy.get());
    if (!text)
        return nullptr;
    // Ownership passes on only after the cast has succeeded.
    copy.release();
    return std::shared_ptr<CLinkableTextLayer>(text);
}

std::shared_ptr<ILayer> CMessageLayerFactory::asLayer(const std::shared_ptr<CLinkableTextLayer>& layer)
{
    return layer;
}

} // namespace tolvane
