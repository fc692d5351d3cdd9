/*
 * Puts text and line breaks on the current message layer and ends pages, keeping each layer's page
 * record in step with what is shown. Printed text goes to the open ruby, is merely recorded during
 * a debug skip, or is offered to the layer, which may take just a part of it. Ending a page hands
 * its record to the backlog if wanted, empties it, notes the fonts and layout the next page starts
 * with, and then clears the layer.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "core/tags/MessagePage.h"
#include "graphics/CStage.h"
#include "save/CSaveData.h"
#include "text/CBackLog.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

namespace {

bool flag(const CScriptBlock& block, const char* name)
{
    return block.hasAttribute(name) && block.getAttribute(name) != "0";
}

} // namespace

void CTolvane::tagPrint(CScriptBlock& block, bool replay)
{
    // Text inside a ruby is its base, drawn by "/ruby"; a debug skip draws
    // nothing but keeps the page record whole.
    if (rubyOpen) {
        rubyBase += block.getAttribute("data");
        if (!replay)
            recordPageBlock(*this, block);
        return;
    }
    if (debugSkipTarget != 0) {
        if (!replay)
            recordPageBlock(*this, block);
        return;
    }
    // The text is copied because start and rest point into it until the end of the handler.
    const std::string text = block.getAttribute("data");
    const char* start = text.c_str();
    const char* rest = start + text.size();
    std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer;
    int32_t result = layer ? layer->addText(start, &rest) : 0;
    if (result >= 0) {
        if (!replay)
            recordPageBlock(*this, block);
        return;
    }
    // A pointer outside the text would make the strings below read foreign memory. Falling back to
    // the start treats nothing as placed, so the whole text becomes the continuation.
    if (rest < start || rest > start + text.size())
        rest = start;
    // The continuation keeps the tag's other attributes. If "abcdef" stops at "d", it carries
    // "def" and the record below gets "abc".
    CScriptBlock continuation = block;
    continuation.setAttribute("data", std::string(rest));
    settleTextPlacement(*this, block, result, continuation.getAttribute("data"), continuation);
    // Whatever became of the rest, what is on screen stays in the record,
    // so that a save and the backlog keep it.
    if (!replay) {
        CScriptBlock placed = block;
        placed.setAttribute("data", std::string(start, rest));
        recordPageBlock(*this, placed);
    }
}

void CTolvane::tagRt(CScriptBlock& block, bool replay)
{
    if (std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer)
        layer->newLine(flag(block, "omitblankline"));
    if (!replay)
        recordPageBlock(*this, block);
}

void CTolvane::tagRp(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer;
    if (!replay) {
        const std::string& name = currentMessageLayer;
        // The tag's own attribute overrides the general backlogWrite setting for this page.
        bool toBacklog = block.hasAttribute("backlog") ? block.getAttribute("backlog") != "0" : backlogWrite;
        CSaveData::BlockList& page = saveData->pageRecords[name];
        // The backlog must get the page before the lines below clear its blocks and replace its
        // starting fonts with the current ones.
        if (toBacklog && layer && backlog) {
            const std::string annotation = variables->getString("s.backlog.annotation");
            backlog->addPage(*layer, saveData->pageFontStacks[name], page, backlogIncludeFont, annotation);
        }
        page.clear();
        saveData->pageFontStacks[name] = fontStacks[name];
        // The layout set during the page is the one the next page starts with.
        for (auto [carried, pending] : {std::pair{&saveData->pageProhibitBlocks, &saveData->pendingProhibitBlocks},
                                        std::pair{&saveData->pageIndentBlocks, &saveData->pendingIndentBlocks}}) {
            // A layer without pending layout keeps what it carried before; a pending one is moved
            // over and erased, so it is carried once.
            auto set = pending->find(name);
            if (set == pending->end())
                continue;
            (*carried)[name] = std::move(set->second);
            pending->erase(set);
        }
    }
    if (!layer)
        return;
    // Skipping clears at once; otherwise the text leaves with the out tweens set for this layer,
    // or with an empty list if it has none.
    if (isSkipping()) {
        layer->clear();
        return;
    }
    static const CTextLayer::TweenList none;
    auto tweens = textTweensOut.find(currentMessageLayer);
    layer->clearText(tweens == textTweensOut.end() ? none : tweens->second);
}

} // namespace tolvane
