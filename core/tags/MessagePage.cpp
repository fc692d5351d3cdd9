#include "core/tags/MessagePage.h"

#include "core/CTolvane.h"
#include "save/CSaveData.h"

namespace tolvane {

void recordPageBlock(CTolvane& core, const CScriptBlock& block)
{
    core.saveData->pageRecords[core.currentMessageLayer].push_back(block);
}

} // namespace tolvane
