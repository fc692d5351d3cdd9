#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

class CScriptBlock;
class CTolvane;

// The page of the current message layer as the text tags share it: its
// record in the save data and what a placement on it came to.

// Appends a copy of the block to the current message layer's page record.
void recordPageBlock(CTolvane& core, const CScriptBlock& block);

// What became of text that the current message layer was given
// (CTextLayer::addText or CTextLayer::addChar).
enum class TEXT_PLACEMENT {
    // All of it is on the page.
    PLACED,
    // A unit is wider than a line, or fits no page even on an empty one:
    // the notice is written and the rest is gone.
    DROPPED,
    // The page is full: "@", "rp" and the continuation are queued.
    CONTINUED,
    // The page is full and the font in force drops the rest.
    CUT,
};

// The overflow setting of the font in force on the current message layer;
// 0 (go on after a click on a new page) when its stack is empty.
int32_t currentFontOverflow(const CTolvane& core);

// Settles the result of a placement on the current message layer: on
// failure the notice naming shown, and on a full page "s.overflowed" and,
// when the font in force goes on after a click, "@", "rp" and continuation
// at the end of the caret's reserved tags. A full result on a page that
// holds no character yet counts as a unit that fits no line: a new page
// would fail again, without end.
TEXT_PLACEMENT settleTextPlacement(CTolvane& core, const CScriptBlock& block, int32_t result,
                                   const std::string& shown, const CScriptBlock& continuation);

} // namespace tolvane
