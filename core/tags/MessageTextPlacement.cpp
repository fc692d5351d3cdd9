/*
 * Puts text or one ruby unit on the current message layer and keeps three things in step: the
 * screen, the page record and the caret's reserved tags. The layer reports how far it got, and the
 * text is split there into a placed and a remaining part. The placed part goes to the record, and
 * the remaining part is either dropped with a notice or queued for the next page. Replaying skips
 * the record only.
 */
#include "core/tags/MessageTextPlacement.h"

#include "core/CTolvane.h"
#include "core/script/CTolvaneVariables.h"
#include "graphics/CStage.h"
#include "save/CSaveData.h"
#include "text/CLinkableTextLayer.h"

#include <algorithm>

namespace tolvane {

namespace {

constexpr const char* TOO_WIDE = "このシナリオブロックは単体で一行に収まらないため無視されます。(%s)";
constexpr const char* OVERFLOWED = "メッセージレイヤーがあふれました。(%s)";

// Nothing on the page yet: the first line and no character (an indent
// filler is no character).
bool isPageEmpty(const CTextLayer& layer)
{
    const auto& lines = layer.getLines();
    if (lines.size() > 1)
        return false;
    // Looks into the blocks, since a line may exist and hold only fillers.
    for (const auto& line : lines) {
        for (const auto& b : line->blocks) {
            if (b->hasCharacters())
                return false;
        }
    }
    return true;
}

void queueContinuation(CTolvane& core, const CScriptBlock& block, CScriptBlock continuation)
{
    // Both inserted tags carry the line of the block that overflowed. They must stand before the
    // continuation, which needs the new page.
    core.caret.reservedTags.push_back(CScriptBlock("@", block.getLine()));
    core.caret.reservedTags.push_back(CScriptBlock("rp", block.getLine()));
    core.caret.reservedTags.push_back(std::move(continuation));
}

} // namespace

void recordPageBlock(CTolvane& core, const CScriptBlock& block)
{
    core.saveData->pageRecords[core.currentMessageLayer].push_back(block);
}

int32_t currentFontOverflow(const CTolvane& core)
{
    auto stack = core.fontStacks.find(core.currentMessageLayer);
    if (stack == core.fontStacks.end() || stack->second.empty())
        return 0;
    return stack->second.back().overflow;
}

TEXT_PLACEMENT placeMessageText(CTolvane& core, const CScriptBlock& block, bool replay, const std::string& text,
                                const std::string* ruby)
{
    std::shared_ptr<CLinkableTextLayer> layer = core.stage->currentMessageLayer;
    // With no layer nothing can overflow: the text counts as placed and is still recorded.
    if (!layer) {
        if (!replay)
            recordPageBlock(core, block);
        return TEXT_PLACEMENT::PLACED;
    }
    const char* start = text.c_str();
    const char* rest = start;
    // addText moves rest to the first text it did not place. addChar has no such output, so a
    // failed ruby unit is set back to the start below.
    int32_t result = ruby ? layer->addChar(text, *ruby) : layer->addText(start, &rest);
    if (result >= 0) {
        if (!replay)
            recordPageBlock(core, block);
        return TEXT_PLACEMENT::PLACED;
    }
    if (ruby)
        rest = start;
    // Keeps rest inside the text, since both strings below are built from it. With "abcdef" and
    // rest at offset 4, placed is "abcd" and remaining is "ef".
    rest = std::clamp(rest, start, start + text.size());
    const std::string placed(start, rest);
    const std::string remaining(rest);

    // A first unit that a fresh page cannot hold fits no page: continuing
    // it would queue the same page break for ever.
    if (result == -1 || (rest == start && isPageEmpty(*layer))) {
        core.reportTagError(2, block, TOO_WIDE, ruby ? text.c_str() : remaining.c_str());
        // What is on screen stays in the record, so that a save and the
        // backlog keep it.
        if (!ruby && !replay) {
            // Recorded even when placed is empty; the block then stands in the record with empty
            // "data".
            CScriptBlock copy = block;
            copy.setAttribute("data", placed);
            recordPageBlock(core, copy);
        }
        return TEXT_PLACEMENT::REFUSED;
    }

    core.reportTagError(2, block, OVERFLOWED, ruby ? text.c_str() : remaining.c_str());
    core.variables->setInt("s.overflowed", 1);
    const bool continues = currentFontOverflow(core) == 0;
    if (continues) {
        // A ruby unit goes over whole. Plain text takes only the remaining part along, or the
        // placed part would appear twice.
        CScriptBlock continuation = block;
        if (!ruby)
            continuation.setAttribute("data", remaining);
        queueContinuation(core, block, std::move(continuation));
    }
    if (!replay) {
        if (!ruby) {
            // The record of this page gets only what it shows; the rest is recorded when its
            // continuation is placed.
            CScriptBlock copy = block;
            copy.setAttribute("data", placed);
            recordPageBlock(core, copy);
        } else if (!continues) {
            // A continued unit is left out here because it is recorded once it is placed. One that
            // the font drops is recorded whole.
            recordPageBlock(core, block);
        }
    }
    return continues ? TEXT_PLACEMENT::CONTINUED : TEXT_PLACEMENT::DROPPED;
}

} // namespace tolvane
