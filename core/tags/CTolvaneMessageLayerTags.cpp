/*
 * Switches the current message layer by name and returns to the layer before it through
 * messageLayerStack. Each switch hides the glyph, changes the stage's layer, and then updates
 * currentMessageLayer and the script variable, which must agree with each other.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "core/script/Random.h"
#include "graphics/CStage.h"
#include "save/CSaveData.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

void CTolvane::tagChgmsg(CScriptBlock& block, bool)
{
    // Only an explicit "0" keeps the old layer off the stack; a later closing tag then returns to
    // whatever was pushed before that.
    const bool push = !(block.hasAttribute("stack") && block.getAttribute("stack") == "0");
    // The glyph hangs on the layer that is current now: hidden after the
    // switch, it would stay attached there and show twice later.
    hideGlyph();
    if (push)
        messageLayerStack.push_back(currentMessageLayer);
    std::string name = block.hasAttribute("id") ? block.getAttribute("id")
                                                : std::to_string(randomRange(random, RANDOM_MIN, RANDOM_MAX));
    // Three cases go to the stage: 0 when the attribute is absent, -1 for "0" and 1 for anything
    // else. With -1 the layer's saved block is dropped as well.
    int layered = 0;
    if (block.hasAttribute("layered"))
        layered = block.getAttribute("layered") == "0" ? -1 : 1;
    stage->changeMessageLayer(name, layered);
    if (layered < 0)
        saveData->layerBlocks.erase(name);
    currentMessageLayer = name;
    // A name without a font stack starts with the default font, and the page's font stack gets the
    // same start. Coming back to a known layer leaves its fonts alone.
    if (!fontStacks.count(name)) {
        auto entry = stage->messageLayers.find(name);
        if (entry != stage->messageLayers.end() && entry->second.layer)
            entry->second.layer->getProperty().assign(defaultFont);
        FontStack& fonts = fontStacks[name];
        fonts.push_back(defaultFont);
        saveData->pageFontStacks[name] = fonts;
    }
    variables->setString("s.current_message_layer", name);
    reportTagError(3, block, "メッセージレイヤーが %s に変更されました。", name.c_str());
}

void CTolvane::tagCloseChgmsg(CScriptBlock& block, bool)
{
    if (messageLayerStack.empty()) {
        reportTagError(3, block, "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは %s です。",
                       currentMessageLayer.c_str());
        return;
    }
    hideGlyph();
    // The name is moved out first because pop_back destroys the element it lives in.
    std::string name = std::move(messageLayerStack.back());
    messageLayerStack.pop_back();
    stage->changeMessageLayer(name, 0);
    currentMessageLayer = name;
    variables->setString("s.current_message_layer", name);
    reportTagError(3, block, "メッセージレイヤーが %s に変更されました。", name.c_str());
}

} // namespace tolvane
