/*
 * Resolves a layer path from the stage's root layer on each call and passes the flag to the layer
 * found.
 */
#include "core/LayerPaths.h"

#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"

namespace tolvane {

void setLayerVisible(CStage& stage, const std::string& path, bool visible)
{
    if (path.empty())
        return;
    if (std::shared_ptr<CLayerSet> layer = stage.rootLayer->findChild(path))
        layer->setVisible(visible);
}

} // namespace tolvane
