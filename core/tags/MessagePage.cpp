/*
 * Decides what follows when a message layer could not take all of a text. A negative result is a
 * failure: it is reported, then the rest is either given up or queued behind a click wait and a
 * page break. The page record and the font stack are both looked up by the name of the current
 * message layer.
 */
#include "core/tags/MessagePage.h"

#include "core/CTolvane.h"
#include "core/script/CTolvaneVariables.h"
#include "graphics/CStage.h"
#include "save/CSaveData.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

void recordPageBlock(CTolvane& core, const CScriptBlock& block)
{
    // The first block for a layer creates its list.
    core.saveData->pageRecords[core.currentMessageLayer].push_back(block);
}

int32_t currentFontOverflow(const CTolvane& core)
{
    auto fonts = core.fontStacks.find(core.currentMessageLayer);
    if (fonts == core.fontStacks.end() || fonts->second.empty())
        return 0;
    return fonts->second.back().overflow;
}

TEXT_PLACEMENT settleTextPlacement(CTolvane& core, const CScriptBlock& block, int32_t result,
                                   const std::string& shown, const CScriptBlock& continuation)
{
    if (result >= 0)
        return TEXT_PLACEMENT::PLACED;
    const CLinkableTextLayer* layer = core.stage->currentMessageLayer.get();
    // Without a layer the page does not count as empty, so only -1 drops the text then.
    const bool emptyPage = layer && layer->getSerialCounter() == 0 && layer->getLines().size() <= 1;
    if (result == -1 || emptyPage) {
        core.reportTagError(2, block, "このシナリオブロックは単体で一行に収まらないため無視されます。(%s)",
                            shown.c_str());
        return TEXT_PLACEMENT::DROPPED;
    }
    core.reportTagError(2, block, "メッセージレイヤーがあふれました。(%s)", shown.c_str());
    // Set before the font's setting is looked at, so a cut text raises it too.
    core.variables->setInt("s.overflowed", 1);
    if (currentFontOverflow(core) != 0)
        return TEXT_PLACEMENT::CUT;
    std::deque<CScriptBlock>& queue = core.caret.reservedTags;
    // The order matters: click, new page, then the rest. Ahead of "rp", the rest would meet the
    // full page again.
    queue.emplace_back("@", block.getLine());
    queue.emplace_back("rp", block.getLine());
    queue.push_back(continuation);
    return TEXT_PLACEMENT::CONTINUED;
}

} // namespace tolvane
