#pragma once

#include <cstddef>
#include <string>

// Names that must stay inside a folder (the game folder, the save folder),
// resolved so that no route leaves it: an absolute name, a ".." step and a
// symbolic link anywhere along the way, the last component included, are
// refused. Every step is opened relative to the one before without
// following links, so nothing can swap a link in between a check and the
// use. The folder itself is taken as given (the player chose it). Paths are
// native (UTF-8, '/'); an empty folder is the current directory.
namespace tolvane {

enum class FolderEntry {
    FOUND,   // reachable inside the folder
    MISSING, // inside, but a component does not exist (it could be made)
    REFUSED, // absolute, "..", or through a link
};

// Where name leads inside folder, components matched exactly.
FolderEntry findInFolder(const std::string& folder, const std::string& name);

// Opens an existing regular file inside folder as a descriptor for readAt
// (FileSystem.h; closeDescriptor releases it). With ignoreCase a component
// not found as written is matched ignoring ASCII case, as game data needs.
// -1 on failure, with errno ELOOP when refused and ENOENT when missing.
int openInFolderForReading(const std::string& folder, const std::string& name, bool ignoreCase = true);

// Deletes the file inside folder; a link there is deleted itself, never
// what it points at. True on failure (refused, missing, or a directory).
bool deleteInFolder(const std::string& folder, const std::string& name);

// Writes the file inside folder in one step, making the directories along
// the way, as CFolderFileWriter does. True on failure; an old file stays.
bool replaceInFolder(const std::string& folder, const std::string& name, const void* data, size_t size);

// The directory holding name's last component, opened inside folder, and
// that component in leaf; with create, missing directories are made. -1 on
// failure (errno ELOOP when refused). The caller closes the descriptor.
int openParentInFolder(const std::string& folder, const std::string& name, bool create, std::string& leaf);

} // namespace tolvane
