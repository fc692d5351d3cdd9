/*
 * Sets the autosave mode and runs saving, loading, the network exchange and the reset through the
 * save data object. The handlers that call into it first take their own shared pointer, so the
 * object survives the call even if the core's pointer is replaced meanwhile. Results read
 * differently: load returns true on failure, and the exchange returns an empty text on success.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "save/CSaveData.h"

#include <memory>

namespace tolvane {

void CTolvane::tagAutosave(CScriptBlock& block, bool)
{
    const std::string& allow = block.getAttribute("allow");
    // Any other value leaves the mode as it was.
    if (allow == "0")
        autosaveMode = 0;
    else if (allow == "1")
        autosaveMode = 1;
    else if (allow == "2")
        autosaveMode = 2;
}

void CTolvane::tagSave(CScriptBlock& block, bool)
{
    std::shared_ptr<CSaveData> data = saveData;
    data->save(true, true, block.getAttribute("file"));
}

void CTolvane::tagLoad(CScriptBlock& block, bool replay)
{
    std::shared_ptr<CSaveData> data = saveData;
    // A failed load leaves the scenario where it was; the save data tells why.
    if (data->load(block.getAttribute("file"), true))
        return;
    // The same block serves as the transition's tag, so type, time and rule are read from the load
    // tag itself.
    if (block.hasAttribute("type"))
        tagTrans(block, replay);
}

void CTolvane::tagUnison(CScriptBlock& block, bool)
{
    std::shared_ptr<CSaveData> data = saveData;
    // The password goes to the exchange only; the error text never holds it.
    std::string error = data->syncNetworkSave(block.getAttribute("file"), block.getAttribute("server"),
                                              block.getAttribute("appname"), block.getAttribute("id"),
                                              block.getAttribute("pass"));
    if (error.empty())
        return;
    // The error goes in as an argument, so a percent sign inside it is not taken for a format.
    // After a success s.result keeps its old value.
    reportTagError(1, block, "%s", error.c_str());
    variables->setString("s.result", error);
}

void CTolvane::tagReset(CScriptBlock&, bool)
{
    std::shared_ptr<CSaveData> data = saveData;
    // Saving comes first, while the state that initialize and the erasing below will change is
    // still there.
    data->save(false, true, "");
    initialize(true);
    variables->eraseNonPersistent();
}

} // namespace tolvane
