#include "text/CFontProperty.h"

#include "foundation/MultibyteString.h"
#include "graphics/NumberText.h"

namespace tolvane {

namespace {

const char* layerModeWord(int32_t mode)
{
    switch (mode) {
    case 0:
        return "normal";
    case 1:
        return "add";
    case 2:
        return "multiply";
    case 4:
        return "screen";
    default:
        return nullptr;
    }
}

const char* alignWord(int32_t align)
{
    static const char* const words[] = {"left", "center", "right", "equalize"};
    return align >= 0 && align < 4 ? words[align] : nullptr;
}

} // namespace

std::string CFontProperty::toString() const
{
    std::string text = "font";
    auto pair = [&text](const char* name, const std::string& value) {
        text += ',';
        text += name;
        text += ',';
        text += value;
    };
    auto number = [&pair](const char* name, float value) { pair(name, formatPropertyFloat(value)); };
    auto integer = [&pair](const char* name, int32_t value) { pair(name, std::to_string(value)); };
    auto flag = [&pair](const char* name, uint8_t value) { pair(name, value ? "1" : "0"); };

    number("left", left);
    number("top", top);
    number("width", width);
    number("height", height);
    number("entirealpha", entirealpha * 255);
    number("entireanchorx", entireanchorx);
    number("entireanchory", entireanchory);
    number("entirerotate", entirerotate);
    number("alpha", alpha * 255);
    number("rotate", rotate);
    integer("size", size);
    integer("shadow", shadow);
    integer("outline", outline);
    integer("rubysize", rubysize);
    integer("rubyshadow", rubyshadow);
    integer("rubyoutline", rubyoutline);
    number("spacetop", spacetop);
    number("spacemiddle", spacemiddle);
    number("spacebottom", spacebottom);
    number("kerning", kerning);
    number("rubykerning", rubykerning);
    integer("overflow", overflow);
    number("entirexscale", entirexscale * 100);
    number("entireyscale", entireyscale * 100);
    number("xscale", xscale * 100);
    number("yscale", yscale * 100);
    pair("color", toHexString(static_cast<uint32_t>(color), true, true));
    pair("shadowcolor", toHexString(static_cast<uint32_t>(shadowcolor), true, true));
    pair("outlinecolor", toHexString(static_cast<uint32_t>(outlinecolor), true, true));
    pair("face", face);
    pair("rubyface", rubyface);
    flag("anchorcenter", anchorcenter);
    flag("visible", visible);
    flag("vertical", vertical);
    flag("hung", hung);
    if (const char* word = layerModeWord(layermode))
        pair("layermode", word);
    if (const char* word = alignWord(align))
        pair("align", word);
    std::string words;
    static const struct {
        int32_t bit;
        const char* word;
    } styles[] = {{0x08, "bold"}, {0x10, "italic"}, {0x20, "underline"}, {0x40, "strikeout"}};
    for (const auto& s : styles) {
        if (style & s.bit) {
            if (!words.empty())
                words += "\\,";
            words += s.word;
        }
    }
    pair("style", words);
    return text;
}

} // namespace tolvane
