#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CScriptBlock;
class ILayer;

// Sets the layer from the block's attributes ("left", "top", "alpha" 0..255,
// "anchorx", "anchory", "xscale" and "yscale" in percent, "rotate",
// "reversex", "reversey", "clip" x,y,w,h, "layermode", "negative",
// "grayscale", "colormultiply" RRGGBB, "shader", "visible",
// "shaderconstant"); absent attributes leave their property alone.
void applyLayerProperties(const std::shared_ptr<ILayer>& layer, const CScriptBlock& block);

// Where exported properties go: the integer and the text setter of the
// scenario variable store, handed over by the core (the store lives above
// this folder).
struct CLayerPropertyStore {
    std::function<void(const std::string& name, int32_t value)> setInt;
    std::function<void(const std::string& name, const std::string& value)> setString;
};

// Writes every property of the layer as prefix + property name ("left",
// "top", "width", "height", "alpha", ...), numbers as integers and lists as
// texts.
void exportLayerProperties(const std::shared_ptr<ILayer>& layer, const CLayerPropertyStore& store,
                           const std::string& prefix);

} // namespace tolvane
