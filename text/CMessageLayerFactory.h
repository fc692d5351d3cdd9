#pragma once

#include "graphics/IMessageLayerFactory.h"

#include <memory>
#include <vector>

namespace tolvane {

class CFont;

// Makes the stage's message layers: linkable text layers over the stage's
// renderer, each with its own glyph renderer over a FreeType font of the
// game data, a pre-rendered font and a system font, in this order.
class CMessageLayerFactory : public IMessageLayerFactory {
public:
    std::shared_ptr<CLinkableTextLayer> createMessageLayer(CStage& stage) override;
    std::shared_ptr<CLinkableTextLayer> copyMessageLayer(const std::shared_ptr<CLinkableTextLayer>& layer) override;
    std::shared_ptr<ILayer> asLayer(const std::shared_ptr<CLinkableTextLayer>& layer) override;

    // The fonts of a new message layer, in the order they are asked.
    static std::vector<std::shared_ptr<CFont>> createFonts(CStage& stage);
};

} // namespace tolvane
