/*
 * Builds a slider bound to a script variable and keeps it on the stage under its id, by which it
 * is later removed. The tag's attributes are gathered into a property map together with the
 * variable's current value and a callback that writes each new position back. The slider joins the
 * stage's widgets only after it has accepted the properties.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "graphics/CStage.h"
#include "graphics/CUISlider.h"
#include "platform/Numbers.h"

#include <charconv>
#include <functional>
#include <memory>

namespace tolvane {

namespace {

// A decimal number as the C library reads one, without its locale: leading
// blanks and a '+' are skipped, anything unreadable is 0.
float readFloat(const std::string& text)
{
    // std::from_chars accepts neither leading blanks nor a '+', so both are stepped over by hand.
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r' ||
                            *begin == '\f' || *begin == '\v'))
        ++begin;
    if (begin != end && *begin == '+')
        ++begin;
    float value = 0.0f;
    // Text after the number does not matter: " +12.5px" gives 12.5. "px" has no number and 1e50 is
    // too large for a float, so both give 0.
    if (std::from_chars(begin, end, value).ec != std::errc())
        return 0.0f;
    return value;
}

int32_t readInt(const CScriptBlock& block, const std::string& key)
{
    return atol32(block.getAttribute(key).c_str());
}

} // namespace

void CTolvane::tagSlider(CScriptBlock& block, bool)
{
    std::shared_ptr<CStage> screen = stage;
    std::shared_ptr<CUISlider> slider = services->createSlider(screen);
    CUISlider::Properties properties;
    properties["x"] = readFloat(block.getAttribute("x"));
    properties["y"] = readFloat(block.getAttribute("y"));
    // A missing width or height is left out of the map rather than sent as 0, so the slider can
    // tell the two apart.
    if (block.hasAttribute("width"))
        properties["width"] = readInt(block, "width");
    if (block.hasAttribute("height"))
        properties["height"] = readInt(block, "height");
    properties["background_path"] = block.getAttribute("background_path");
    properties["controller_path"] = block.getAttribute("controller_path");
    properties["var_min"] = readInt(block, "var_min");
    properties["var_max"] = readInt(block, "var_max");
    std::string name = block.getAttribute("var_name");
    properties["var_now"] = variables->getInt(name);
    // The store outlives no core; a widget kept past it changes nothing.
    std::weak_ptr<CTolvaneVariables> store = variables;
    // The callback runs after this handler has returned, so it holds the variable's name by value.
    properties["onslide"] = std::function<void(int)>([store, name](int value) {
        if (std::shared_ptr<CTolvaneVariables> live = store.lock())
            live->setInt(name, value);
    });
    // setProperties returns true on failure. The slider is then released on return and nothing is
    // registered.
    if (!slider || slider->setProperties(properties)) {
        reportTagError(1, block, "パラメータが不足しているか、間違っています。");
        return;
    }
    // A widget already registered under this id is replaced.
    screen->uiWidgets[block.getAttribute("id")] = slider;
}

void CTolvane::tagUidel(CScriptBlock& block, bool)
{
    stage->uiWidgets.erase(block.getAttribute("id"));
}

} // namespace tolvane
