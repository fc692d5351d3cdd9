#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// The running executable's full path (UTF-8); "" when it cannot be read.
std::string getExecutablePath();

// Special folders by the desktop system's folder numbers, taken from the
// XDG user folders (XDG_*_DIR in user-dirs.dirs, XDG_CONFIG_HOME,
// XDG_DATA_HOME, HOME). "" when the number is unknown or the folder cannot
// be resolved; callers then use the game folder.
std::string getSpecialFolderPath(int csidl);

// The system version as the engine reports it: a stated constant, 10.0.
// True on failure (never).
bool getOsVersion(int& major, int& minor);

// What a program that is still running reports as its exit code.
inline constexpr int32_t PROCESS_STILL_ACTIVE = 259;

// Words of a parameter text: blanks separate, single or double quotes group
// (the quotes are dropped), nothing else is special. No shell ever sees it.
std::vector<std::string> splitArguments(const std::string& text);

// Opens a file or URL, never through a shell. A URL, or a file that exists
// but cannot be run, goes to the desktop's opener (xdg-open) alone; a
// program (an executable file, or a name without '/' found in PATH) is
// started with the words of the parameters as its arguments. True when
// nothing was started. exitCode, when given, is 0 then; with wait it is the
// program's exit code (128 + the signal when a signal ended it); without,
// its code when it already ended, else PROCESS_STILL_ACTIVE, and the
// process is reaped in the background.
bool shellExecute(const std::string& file, const std::string& parameters, bool wait, int32_t* exitCode);

// Hands a URL or file name to the desktop's opener (xdg-open) as a single
// argument of its own and does not wait for it. A name beginning with '-'
// would read as an option and is refused. True on failure (refused, or the
// opener could not be started).
bool openUrl(const std::string& url);

// The desktop's clipboard as text (UTF-8). It needs SDL's video subsystem
// running; without it nothing is written and nothing read.
void writeClipboardText(const std::string& utf8);
std::string readClipboardText();

// The folder native plug-ins are loaded from (the game folder).
void setNativeLibraryFolder(const std::string& folder);
// Loads the plug-in (once; kept until freeNativeLibraries), calls the
// export with the text and returns its text, released through the plug-in's
// "Delete". "" on any failure. Names are resolved inside the plug-in folder
// only: absolute names and ".." are refused, '\' counts as '/', and a name
// ending in ".dll" is also tried as ".so".
std::string callNativeFunction(const std::string& module, const std::string& function,
                               const std::string& parameter);
void freeNativeLibraries();

} // namespace tolvane
