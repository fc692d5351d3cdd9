#pragma once

namespace tolvane {

class CScriptBlock;
class CTolvane;

// The page of the current message layer as the text tags share it.

// Appends a copy of the block to the current message layer's page record.
void recordPageBlock(CTolvane& core, const CScriptBlock& block);

} // namespace tolvane
