/*
 * Saves through saveData unless skipping, naming autosave.dat when autosaveMode is 2.
 */
#include "core/CTolvane.h"

#include "save/CSaveData.h"

namespace tolvane {

void CTolvane::autosave()
{
    if (isSkipping())
        return;
    saveData->save(false, false, autosaveMode == 2 ? "autosave.dat" : "");
}

} // namespace tolvane
