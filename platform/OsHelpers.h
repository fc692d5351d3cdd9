#pragma once

#include <string>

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

// Opens a file or URL: a URL or a file without parameters goes to the
// desktop's opener (xdg-open); an executable file is started with the
// blank-separated parameters as its arguments. Never through a shell.
// True on failure. With wait, waits for the process and stores its exit
// code when exitCode is given.
bool shellExecute(const std::string& file, const std::string& parameters, bool wait, int* exitCode);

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
