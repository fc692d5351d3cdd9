#pragma once

#include <string>
#include <string_view>

// Engine paths: strings in an engine charset with '\' (or '/') separators,
// relative to the game folder (the current directory set at start-up) unless
// they are absolute.
namespace tolvane {

// The engine text in UTF-8: Shift_JIS and EUC-JP are converted, UTF-8 is
// copied.
std::string engineTextToUtf8(std::string_view text, int charset);

// The path as the file system takes it: the whole text converted to UTF-8
// first, then every '\' made '/' (a Shift_JIS trail byte may be 0x5C, so the
// separators can only be told apart after the conversion).
std::string toNativePath(std::string_view path, int charset);

// True for a path that names its place without a folder: it begins with a
// separator or with a drive letter and colon.
bool isAbsolutePath(std::string_view path);

// True when the name leaves the folder it is resolved in: it is absolute,
// names a pack alias (a leading ':') or one of its parts (between separators, judged by the charset's lead bytes)
// is "..".
bool leavesFolder(std::string_view name, int charset);

// The save folder ("SaveDataPath") as the file system takes it.
std::string nativeSaveFolder(int charset);

// True when the name, taken inside the save folder, leaves it: by
// leavesFolder's rules, or through a symbolic link on the way or at its end.
bool leavesSaveFolder(const std::string& name, int charset);

// The name resolved against the folder it belongs to (such as the save
// folder): folder, one '\' and name; an absolute name or an empty folder
// leaves the name as it is. The folder's last character is judged with the
// charset's lead-byte rule, so a trail byte 0x5C is no separator.
std::string resolveInFolder(std::string_view folder, std::string_view name, int charset);

} // namespace tolvane
