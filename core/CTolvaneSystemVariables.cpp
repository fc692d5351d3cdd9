/*
 * Fills the "s." variables that tell scenarios about the engine, its paths, the system and touch
 * input, and resets the play mode flags to 0. Variables that do not apply here are erased rather
 * than zeroed, so no value from an earlier state stays behind. The variables, the touch object and
 * the path settings must be ready before the call, as their values are read once and stored.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "foundation/CDynamicVariables.h"
#include "platform/OsHelpers.h"
#include "shell/CTolvaneTouch.h"

namespace tolvane {

void CTolvane::setSystemVariables()
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    variables->setInt("s.engineversion", 1);
    // The compiler fills in both macros when it compiles this source file, so a build that does
    // not recompile it keeps the earlier date and time.
    variables->setString("s.builddate", __DATE__ " " __TIME__);
    variables->setInt("s.minimumsupportversion", 1103);
    variables->setInt("s.savedataversion", 1003);
    variables->setString("s.datapath", settings->getString("GameDataPath"));
    variables->setString("s.savepath", settings->getString("SaveDataPath"));
    variables->setString("s.copyright", "Tolvane scenario engine");
    for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip",
                             "s.status.alreadyread", "s.status.avoid"})
        variables->setInt(name, 0);
    variables->erase("s.lp64");
    // The stated system version; the field is kept for scenarios that show it.
    int major = 0;
    int minor = 0;
    // Both numbers start at 0, so the text reads "0.0" if the call leaves them unset; 10 and 0
    // give "10.0".
    getOsVersion(major, minor);
    variables->setString("s.windowsversion", std::to_string(major) + "." + std::to_string(minor));
    variables->setInt("s.windowstouch", touch->isRegistered() ? 1 : 0);
    variables->setInt("s.status.windowbutton", 0);
    for (const char* name :
         {"s.windowsfeaturelevel", "s.llp64", "s.arm64ec", "s.iphonemodel", "s.iphoneversion", "s.iphonelanguage",
          "s.iphone64", "s.androidmodel", "s.androidversion", "s.versioncode", "s.versionname",
          "s.status.screendirection", "s.status.screendirectionprevious", "s.status.statusbar",
          "s.enterbuttonassign", "s.macosmodel", "s.macosversion"})
        variables->erase(name);
    // Makes the previous direction equal the current one, so the two do not differ right after a
    // reset of the variables.
    previousScreenDirection = screenDirection;
}

} // namespace tolvane
