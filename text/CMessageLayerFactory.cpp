#include "text/CMessageLayerFactory.h"

#include "foundation/CFileFactory.h"
#include "graphics/CStage.h"
#include "text/CFontRenderer.h"
#include "text/CFreeTypeFont.h"
#include "text/CLinkableTextLayer.h"
#include "text/CRenderedFont.h"
#include "text/CSystemFont.h"

namespace tolvane {

std::shared_ptr<CLinkableTextLayer> CMessageLayerFactory::createMessageLayer(CStage& stage)
{
    // A face is tried as a font file of the game, then as a pre-rendered
    // font, then as an installed font: each layer has its own set.
    std::shared_ptr<CFile> file = stage.fileFactory ? stage.fileFactory->create() : std::make_shared<CFile>();
    std::vector<std::shared_ptr<CFont>> fonts{
        std::make_shared<CFreeTypeFont>(std::move(file)),
        std::make_shared<CRenderedFont>(stage.imageLoaders, stage.fileFactory),
        std::make_shared<CSystemFont>(),
    };
    auto glyphs = std::make_shared<CFontRenderer>(std::move(fonts), stage.renderer);
    return std::make_shared<CLinkableTextLayer>(std::move(glyphs), stage.renderer);
}

std::shared_ptr<CLinkableTextLayer>
CMessageLayerFactory::copyMessageLayer(const std::shared_ptr<CLinkableTextLayer>& layer)
{
    if (!layer)
        return nullptr;
    std::unique_ptr<IDisplayObject> copy = layer->clone(true);
    auto* text = dynamic_cast<CLinkableTextLayer*>(copy.get());
    if (!text)
        return nullptr;
    copy.release();
    return std::shared_ptr<CLinkableTextLayer>(text);
}

std::shared_ptr<ILayer> CMessageLayerFactory::asLayer(const std::shared_ptr<CLinkableTextLayer>& layer)
{
    return layer;
}

} // namespace tolvane
