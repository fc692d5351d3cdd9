/*
 * Moves layer properties between scenario text and an ILayer, in both directions. Import looks up
 * known attribute names in a fixed order, whatever order the block has them in, converts each text
 * and calls the matching setter. Export reads the getters and hands prefixed names to the store's
 * two functions. The scales mirror each other: alpha is 0..255 outside and 0..1 in the layer, and
 * the x and y scales are percent outside and factors inside.
 */
#include "graphics/LayerProperties.h"

#include "foundation/CScriptBlock.h"
#include "graphics/ILayer.h"
#include "graphics/ISurface.h"
#include "graphics/NumberText.h"
#include "platform/Numbers.h"

#include <vector>

namespace tolvane {

namespace {

// Gives "0,0,640,480" for {0, 0, 640, 480}. Testing for empty text is enough to place the commas,
// because a formatted number has at least one character.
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

// Every piece between commas, empty ones included.
std::vector<std::string> splitCommas(const std::string& text)
{
    // "1,,3" gives "1", "" and "3". Empty text gives one empty piece, so the result has at least
    // one element.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// Everything except exactly "0" is true, so "", "00" and "false" all switch a flag on.
bool flagOf(const std::string& value)
{
    return value != "0";
}

} // namespace

void applyLayerProperties(const std::shared_ptr<ILayer>& layer, const CScriptBlock& block)
{
    if (!layer)
        return;
    const CScriptBlock::Attributes& attributes = block.getAttributes();
    // Returns null for an absent attribute, which is how a present but empty one stays
    // distinguishable. The pointer leads into the block's own map.
    auto value = [&](const char* name) -> const std::string* {
        auto it = attributes.find(name);
        return it == attributes.end() ? nullptr : &it->second;
    };
    // A text without digits parses as 0 and is still set; only a missing attribute leaves the
    // property alone.
    auto number = [&](const char* name, auto set) {
        if (const std::string* v = value(name))
            set(parsePropertyFloat(*v));
    };
    auto flag = [&](const char* name, auto set) {
        if (const std::string* v = value(name))
            set(flagOf(*v));
    };

    number("left", [&](float v) { layer->setLeft(v); });
    number("top", [&](float v) { layer->setTop(v); });
    number("alpha", [&](float v) { layer->setAlpha(v / 255.0f); });
    number("anchorx", [&](float v) { layer->setAnchorX(v); });
    number("anchory", [&](float v) { layer->setAnchorY(v); });
    number("xscale", [&](float v) { layer->setXScale(v / 100.0f); });
    number("yscale", [&](float v) { layer->setYScale(v / 100.0f); });
    number("rotate", [&](float v) { layer->setRotate(v); });
    flag("reversex", [&](bool v) { layer->setReverseX(v); });
    flag("reversey", [&](bool v) { layer->setReverseY(v); });
    if (const std::string* v = value("clip")) {
        std::vector<std::string> parts = splitCommas(*v);
        // Any other number of pieces leaves the clip as it was. An empty piece counts as 0, so
        // "10,,30,40" has its top at 0.
        if (parts.size() == 4) {
            float x = parsePropertyFloat(parts[0]), y = parsePropertyFloat(parts[1]);
            float w = parsePropertyFloat(parts[2]), h = parsePropertyFloat(parts[3]);
            layer->setClipRect(TRect<float>(x, y, w, h));
        }
    }
    if (const std::string* v = value("layermode")) {
        static const struct {
            const char* word;
            int mode;
        } modes[] = {{"normal", ILayer::LAYERMODE_NORMAL},
                     {"add", ILayer::LAYERMODE_ADD},
                     {"multiply", ILayer::LAYERMODE_MULTIPLY},
                     {"screen", ILayer::LAYERMODE_SCREEN}};
        // An unknown word matches nothing and the mode stays. The colour key mode has no word
        // here, so it cannot be chosen by this attribute.
        for (const auto& m : modes)
            if (*v == m.word)
                layer->setLayerMode(m.mode);
    }
    flag("negative", [&](bool v) { layer->setNegative(v); });
    flag("grayscale", [&](bool v) { layer->setGrayscale(v); });
    // Base 16 without a prefix: "FF8000" becomes 0xFF8000, which export later writes as the
    // decimal integer 16744448.
    if (const std::string* v = value("colormultiply"))
        layer->setColorMultiply(static_cast<int>(strtoul32(v->c_str(), nullptr, 16)));
    if (const std::string* v = value("shader"))
        layer->setShaderName(*v);
    flag("visible", [&](bool v) { layer->setVisible(v); });
    // The value lists the names of further attributes, which hold the numbers: with "amount,tint"
    // here, amount="0.5" and tint="1,0,0" give two constants of one and three floats. A listed
    // name without an attribute is skipped.
    if (const std::string* v = value("shaderconstant")) {
        std::vector<ILayer::CShaderConstant> constants;
        // splitCommas would turn empty text into one empty name, so the empty case is kept apart.
        if (!v->empty()) {
            for (const std::string& name : splitCommas(*v)) {
                const std::string* data = value(name.c_str());
                if (!data)
                    continue;
                ILayer::CShaderConstant constant{name, {}};
                for (const std::string& part : splitCommas(*data))
                    constant.data.push_back(parsePropertyFloat(part));
                constants.push_back(std::move(constant));
            }
        }
        // Replaces the whole list, so an empty attribute removes all constants.
        layer->setShaderConstants(constants);
    }
}

void exportLayerProperties(const std::shared_ptr<ILayer>& layer, const CLayerPropertyStore& store,
                           const std::string& prefix)
{
    // Both functions are needed before anything is written, since calling an empty std::function
    // throws.
    if (!layer || !store.setInt || !store.setString)
        return;
    auto setInt = [&](const char* name, int32_t value) { store.setInt(prefix + name, value); };
    // Fractions are lost on the way out, toward zero: 12.9 is stored as 12 and -0.5 as 0.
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
    // Without an image neither name is written, so values stored under them earlier are not
    // replaced.
    if (std::shared_ptr<ISurface> surface = layer->getSurface()) {
        setInt("surfacewidth", surface->getWidth());
        setInt("surfaceheight", surface->getHeight());
    }
    const TRect<float>& clip = layer->getClipRect();
    // Left, top, width, height: the same form the "clip" attribute is read in.
    setText("clip", joinNumbers({clip.getLeft(), clip.getTop(), clip.getWidth(), clip.getHeight()}));
    setInt("layermode", layer->getLayerMode());
    setInt("negative", layer->getNegative() ? 1 : 0);
    setInt("grayscale", layer->getGrayscale() ? 1 : 0);
    setInt("colormultiply", layer->getColorMultiply());
    setText("shader", layer->getShaderName());
    std::vector<ILayer::CShaderConstant> constants = layer->getShaderConstants();
    // Lists are flattened into numbered names such as "shaderconstant.0.name" and
    // "shaderconstant.0.data.1". Nothing is erased here, so a reader should stop at the two size
    // entries rather than probe for names.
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
    // Written with the right and bottom edges, not width and height as the clip is.
    setText("dragarea", joinNumbers({area.getLeft(), area.getTop(), area.getRight(), area.getBottom()}));
}

} // namespace tolvane
