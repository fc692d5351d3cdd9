#include "graphics/LayerProperties.h"

#include "graphics/ILayer.h"
#include "graphics/ISurface.h"
#include "graphics/NumberText.h"

namespace tolvane {

namespace {

std::string joinNumbers(std::initializer_list<float> values)
{
    std::string text;
    for (float value : values) {
        if (!text.empty())
            text += ',';
        text += formatPropertyFloat(value);
    }
    return text;
}

} // namespace

void exportLayerProperties(const std::shared_ptr<ILayer>& layer, const CLayerPropertyStore& store,
                           const std::string& prefix)
{
    if (!layer || !store.setInt || !store.setString)
        return;
    auto setInt = [&](const char* name, int32_t value) { store.setInt(prefix + name, value); };
    auto setNumber = [&](const char* name, float value) { setInt(name, truncatePropertyFloat(value)); };
    auto setText = [&](const std::string& name, const std::string& value) { store.setString(prefix + name, value); };

    setNumber("left", layer->getLeft());
    setNumber("top", layer->getTop());
    setNumber("width", layer->getWidth());
    setNumber("height", layer->getHeight());
    setNumber("alpha", layer->getAlpha() * 255.0f);
    setNumber("anchorx", layer->getAnchorX());
    setNumber("anchory", layer->getAnchorY());
    setNumber("xscale", layer->getXScale() * 100.0f);
    setNumber("yscale", layer->getYScale() * 100.0f);
    setNumber("rotate", layer->getRotate());
    setInt("reversex", layer->getReverseX() ? 1 : 0);
    setInt("reversey", layer->getReverseY() ? 1 : 0);
    setInt("visible", layer->getVisible() ? 1 : 0);
    if (std::shared_ptr<ISurface> surface = layer->getSurface()) {
        setInt("surfacewidth", surface->getWidth());
        setInt("surfaceheight", surface->getHeight());
    }
    const TRect<float>& clip = layer->getClipRect();
    setText("clip", joinNumbers({clip.getLeft(), clip.getTop(), clip.getWidth(), clip.getHeight()}));
    setInt("layermode", layer->getLayerMode());
    setInt("negative", layer->getNegative() ? 1 : 0);
    setInt("grayscale", layer->getGrayscale() ? 1 : 0);
    setInt("colormultiply", layer->getColorMultiply());
    setText("shader", layer->getShaderName());
    std::vector<ILayer::CShaderConstant> constants = layer->getShaderConstants();
    setInt("shaderconstant.size", static_cast<int32_t>(constants.size()));
    for (size_t i = 0; i < constants.size(); ++i) {
        std::string base = "shaderconstant." + std::to_string(i) + ".";
        setText(base + "name", constants[i].name);
        store.setInt(prefix + base + "data.size", static_cast<int32_t>(constants[i].data.size()));
        for (size_t j = 0; j < constants[i].data.size(); ++j)
            setText(base + "data." + std::to_string(j), formatPropertyFloat(constants[i].data[j]));
    }
    setInt("clickablethreshold", layer->getClickableThreshold());
    setInt("draggable", layer->getDraggable() ? 1 : 0);
    TRect<float> area = layer->getDragArea();
    setText("dragarea", joinNumbers({area.getLeft(), area.getTop(), area.getRight(), area.getBottom()}));
}

} // namespace tolvane
