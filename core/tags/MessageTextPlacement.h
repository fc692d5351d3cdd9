#pragma once

#include "foundation/CScriptBlock.h"

#include <cstdint>
#include <string>

namespace tolvane {

class CTolvane;

// What became of text offered to the current message layer.
enum class TEXT_PLACEMENT {
    // All of it is on the page.
    PLACED,
    // A unit fits no line, or no page at all: the rest is dropped.
    REFUSED,
    // The page is full: a click wait, a page break and the rest are queued.
    CONTINUED,
    // The page is full and the font in force drops what did not fit.
    DROPPED,
};

// The one way text reaches the current message layer, shared by "print"
// and "/ruby": it places the text (a run of text, or with ruby one
// unbreakable unit), reports what did not fit, queues the continuation of
// a full page and keeps the page record.
//
// Without ruby the text is the "data" of block: it is placed unit by unit;
// the record gets the block, or after a failure a copy holding the part
// placed, and a continuation is a copy holding the rest. With ruby the text
// is one unit: the record gets block unless the unit was refused or
// continued, and the continuation is block itself. Nothing is recorded
// while replaying; a continuation is queued all the same.
TEXT_PLACEMENT placeMessageText(CTolvane& core, const CScriptBlock& block, bool replay, const std::string& text,
                                const std::string* ruby);

// Appends a copy of the block to the current message layer's page record.
void recordPageBlock(CTolvane& core, const CScriptBlock& block);

// The overflow setting of the font in force on the current message layer;
// 0 (continue on a new page) when its font stack is empty.
int32_t currentFontOverflow(const CTolvane& core);

} // namespace tolvane
