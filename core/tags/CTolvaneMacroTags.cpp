/*
 * Adds names to and removes names from macroFiles, an ordered list. A name already listed keeps
 * its place when added again, and removing an unlisted name changes nothing.
 */
#include "core/CTolvane.h"

#include <algorithm>

namespace tolvane {

void CTolvane::tagMacroadd(CScriptBlock& block, bool)
{
    const std::string& file = block.getAttribute("file");
    if (std::find(macroFiles.begin(), macroFiles.end(), file) == macroFiles.end())
        macroFiles.push_back(file);
}

void CTolvane::tagMacrodel(CScriptBlock& block, bool)
{
    auto found = std::find(macroFiles.begin(), macroFiles.end(), block.getAttribute("file"));
    if (found != macroFiles.end())
        macroFiles.erase(found);
}

} // namespace tolvane
