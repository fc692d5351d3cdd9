#include "text/CMessageLayerFactory.h"

#include "graphics/CStage.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

std::shared_ptr<CLinkableTextLayer> CMessageLayerFactory::createMessageLayer(CStage& stage)
{
    return std::make_shared<CLinkableTextLayer>(nullptr, stage.renderer);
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
