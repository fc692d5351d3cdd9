#pragma once

#include <memory>

namespace tolvane {

class CLinkableTextLayer;
class CStage;
class ILayer;

// Message layers are text layers, which live in the text folder above the
// stage; whoever makes the stage hands it this to make, copy and place them.
class IMessageLayerFactory {
public:
    virtual ~IMessageLayerFactory() = default;
    virtual std::shared_ptr<CLinkableTextLayer> createMessageLayer(CStage& stage) = 0;
    // A copy with the layer's state (used when a layer leaves the tree).
    virtual std::shared_ptr<CLinkableTextLayer> copyMessageLayer(const std::shared_ptr<CLinkableTextLayer>& layer) = 0;
    // The same object as a layer of the tree.
    virtual std::shared_ptr<ILayer> asLayer(const std::shared_ptr<CLinkableTextLayer>& layer) = 0;
};

} // namespace tolvane
