#pragma once

#include "graphics/IMessageLayerFactory.h"

namespace tolvane {

// Makes the stage's message layers: linkable text layers over the stage's
// renderer, each with its own glyph renderer over the three kinds of font.
class CMessageLayerFactory : public IMessageLayerFactory {
public:
    std::shared_ptr<CLinkableTextLayer> createMessageLayer(CStage& stage) override;
    std::shared_ptr<CLinkableTextLayer> copyMessageLayer(const std::shared_ptr<CLinkableTextLayer>& layer) override;
    std::shared_ptr<ILayer> asLayer(const std::shared_ptr<CLinkableTextLayer>& layer) override;
};

} // namespace tolvane
