/*
 * Keeps a stack of font states for each message layer, and the lists of tweens its text is moved
 * by. The font tags edit the stack of the current message layer and copy the settled style onto
 * that layer, so the stack and the layer agree after each tag. A tween tag picks a list by its
 * type and empties or extends it; the show and hide lists are played from here. Outside a replay,
 * the font and play tags also record their block for the page, while setting the default font or a
 * tween list records nothing.
 */
#include "core/CTolvane.h"

#include "core/tags/MessagePage.h"
#include "graphics/CStage.h"
#include "platform/Numbers.h"
#include "text/CBackLog.h"
#include "text/CLinkableTextLayer.h"

#include <cstdlib>
#include <string_view>
#include <utility>

namespace tolvane {

namespace {

// The style part of a font state onto the current message layer.
void applyStyle(CStage& stage, const CTextLayer::CProperty& style)
{
    // Without a current message layer the style is dropped, though the callers still update their
    // stacks.
    if (stage.currentMessageLayer)
        stage.currentMessageLayer->getProperty().assign(style);
}

struct CParamName {
    std::string_view name;
    int32_t param;
    bool entire;
};

// The "entire" names reuse the numbers of the plain ones and differ only in the flag, so
// "entirealpha" has number 2 and is scaled like "alpha".
const CParamName PARAMS[] = {
    {"left", 0, false},       {"top", 1, false},          {"alpha", 2, false},
    {"xscale", 3, false},     {"yscale", 4, false},       {"rotate", 5, false},
    {"entireleft", 0, true},  {"entiretop", 1, true},     {"entirealpha", 2, true},
    {"entirexscale", 3, true}, {"entireyscale", 4, true}, {"entirerotate", 5, true},
};

// In the order of their numbers.
const std::string_view EASES[] = {
    "none",
    "easein_quad",    "easeout_quad",    "easeinout_quad",
    "easein_cubic",   "easeout_cubic",   "easeinout_cubic",
    "easein_quart",   "easeout_quart",   "easeinout_quart",
    "easein_quint",   "easeout_quint",   "easeinout_quint",
    "easein_expo",    "easeout_expo",    "easeinout_expo",
    "easein_circ",    "easeout_circ",    "easeinout_circ",
    "easein_sine",    "easeout_sine",    "easeinout_sine",
    "easein_back",    "easeout_back",    "easeinout_back",
    "easein_elastic", "easeout_elastic", "easeinout_elastic",
    "easein_bounce",  "easeout_bounce",  "easeinout_bounce",
};

// Linear, for a name that is none of the above.
constexpr int32_t UNKNOWN_EASE = 31;

int32_t easeNumber(const std::string& name)
{
    // The index is the number: "none" is 0 and "easeinout_bounce" is 30. A 32nd name would collide
    // with UNKNOWN_EASE, and an insertion would shift those after it.
    for (size_t i = 0; i < std::size(EASES); ++i) {
        if (EASES[i] == name)
            return static_cast<int32_t>(i);
    }
    return UNKNOWN_EASE;
}

CTextLayer::CTweenInfo makeTweenInfo(const CScriptBlock& block, bool out)
{
    CTextLayer::CTweenInfo info;
    // One past the table's numbers 0 to 5; it stays when the name matches no entry, and the
    // difference is then taken unscaled.
    info.param = 6;
    info.entire = false;
    const std::string& param = block.getAttribute("param");
    for (const CParamName& p : PARAMS) {
        if (p.name == param) {
            info.param = p.param;
            info.entire = p.entire;
            break;
        }
    }
    info.ease = easeNumber(block.getAttribute("ease"));
    double diff = std::atof(block.getAttribute("diff").c_str());
    // Alpha is written on a scale of 255 and the two scales in percent: 51 becomes 0.2 for alpha,
    // 50 becomes 0.5 for xscale. Positions and rotation pass as written.
    if (info.param == 2)
        diff /= 255.0;
    else if (info.param == 3 || info.param == 4)
        diff /= 100.0;
    info.diff = static_cast<float>(diff);
    info.delay = atol32(block.getAttribute("delay").c_str());
    // "time" wins when both are given; "msec" is read only in its absence.
    if (block.hasAttribute("time"))
        info.time = atol32(block.getAttribute("time").c_str());
    else if (block.hasAttribute("msec"))
        info.time = atol32(block.getAttribute("msec").c_str());
    else
        info.time = 0;
    info.randomdelay = block.hasAttribute("randomdelay") && block.getAttribute("randomdelay") != "0";
    info.yoyo = 0;
    info.out = out;
    return info;
}

} // namespace

void CTolvane::tagFontdefault(CScriptBlock& block, bool)
{
    defaultFont.setFromAttributes(block.getAttributes());
}

void CTolvane::tagFontinit(CScriptBlock& block, bool replay)
{
    applyStyle(*stage, defaultFont);
    FontStack& fonts = fontStacks[currentMessageLayer];
    // Exactly one entry is left, the base that tagCloseFont refuses to pop.
    fonts.clear();
    fonts.push_back(defaultFont);
    if (!replay)
        recordPageBlock(*this, block);
}

void CTolvane::tagFont(CScriptBlock& block, bool replay)
{
    FontStack& fonts = fontStacks[currentMessageLayer];
    CFontProperty font;
    if (stage->currentMessageLayer)
        font.assign(stage->currentMessageLayer->getProperty());
    // Comes from the stack, apart from the style read off the layer, and before the attributes so
    // that they can still override it.
    font.overflow = fonts.empty() ? 0 : fonts.back().overflow;
    font.setFromAttributes(block.getAttributes());
    applyStyle(*stage, font);
    // With stack="0" the top entry is replaced, so no closing tag is due for it. An empty stack is
    // pushed to regardless, since there is no top to replace.
    if (fonts.empty() || !block.hasAttribute("stack") || block.getAttribute("stack") != "0") {
        fonts.push_back(std::move(font));
    } else {
        fonts.back().assign(font);
        fonts.back().overflow = font.overflow;
    }
    if (!replay)
        recordPageBlock(*this, block);
}

void CTolvane::tagCloseFont(CScriptBlock& block, bool replay)
{
    FontStack& fonts = fontStacks[currentMessageLayer];
    // The last entry stays, because the style to return to is read from the top after the pop.
    // After a fontinit and one font, the first closing tag works and a second is reported and not
    // recorded.
    if (fonts.size() <= 1) {
        reportTagError(3, block, "対になるfontタグが見つかりません。");
        return;
    }
    fonts.pop_back();
    applyStyle(*stage, fonts.back());
    if (!replay)
        recordPageBlock(*this, block);
}

void CTolvane::tagScein(CScriptBlock& block, bool replay)
{
    if (std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer) {
        // The earlier tween is finished before the next list starts, so the two do not run over
        // each other.
        layer->finishTextTween();
        layer->playTextTween(textTweensShow[currentMessageLayer], false);
    }
    if (!replay)
        recordPageBlock(*this, block);
}

void CTolvane::tagSceout(CScriptBlock& block, bool replay)
{
    if (std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer) {
        layer->finishTextTween();
        layer->playTextTween(textTweensHide[currentMessageLayer], false);
    }
    if (!replay)
        recordPageBlock(*this, block);
}

void CTolvane::tagScetween(CScriptBlock& block, bool)
{
    const std::string& mode = block.getAttribute("mode");
    const bool init = mode == "init";
    // An unknown mode or type leaves the lists unchanged, without an error.
    if (!init && mode != "add")
        return;
    const std::string& type = block.getAttribute("type");
    CTextLayer::TweenList* list = nullptr;
    bool out = true;
    if (type == "in") {
        list = &textTweensIn[currentMessageLayer];
        out = false;
    } else if (type == "out") {
        list = &textTweensOut[currentMessageLayer];
    } else if (type == "show") {
        list = &textTweensShow[currentMessageLayer];
        out = false;
    } else if (type == "hide") {
        list = &textTweensHide[currentMessageLayer];
    } else if (type == "backlog_down_in") {
        // The first argument chooses up over down, the second out over in.
        list = &backlog->getScrollTweens(false, false);
        out = false;
    } else if (type == "backlog_down_out") {
        list = &backlog->getScrollTweens(false, true);
    } else if (type == "backlog_up_in") {
        list = &backlog->getScrollTweens(true, false);
        out = false;
    } else if (type == "backlog_up_out") {
        list = &backlog->getScrollTweens(true, true);
    } else {
        return;
    }
    if (init)
        list->clear();
    else
        list->push_back(makeTweenInfo(block, out));
}

} // namespace tolvane
