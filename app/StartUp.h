#pragma once

#include <memory>
#include <string>

namespace tolvane {

class CTolvaneServices;

// The steps of the program's start-up that tests look at one by one. Paths
// are native (UTF-8, '/').

// The command-line text after the program name: the arguments joined by
// blanks, each holding a blank quoted with '"' (or '\'' when it holds '"').
std::string joinArguments(int argc, char** argv);

// The root archive, relative to the game folder (the current directory):
// the executable's name with ".pfs" for its extension when that opens, else
// "root.pfs" when that opens, else the executable itself (an archive
// appended to it).
std::string chooseRootArchive(const std::string& executablePath);

// The save folder from "ini.SavePath", "ini.SavePathCSIDL" and
// "ini.NoSave": the game folder, a folder below it, or one below a special
// folder (the game folder when that cannot be resolved); made to exist
// unless saving is off.
std::string prepareSaveFolder(const std::string& gameFolder);

// A path for the settings store in the engine charset. Where a Shift_JIS
// copy would lose characters of the native path, the copy is the path
// relative to the game folder, which the file layer resolves against the
// current directory; the native path keeps working either way.
std::string engineCopyOfPath(const std::string& nativePath, const std::string& gameFolder);

// The text of the start-up error box when the scenario could not boot.
std::string bootFailureText(const std::string& rootArchive, const std::string& gameFolder);

// The whole run from the entry point: start-up, the message loop and the
// shut-down. Returns the process's exit status: 0 after a normal run and
// the quick exits, 1 when start-up failed.
int runTolvane(int argc, char** argv, std::shared_ptr<CTolvaneServices> services = nullptr);

} // namespace tolvane
