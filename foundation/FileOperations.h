#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

// File-system operations on engine paths (see FilePaths.h). A name that
// belongs to a folder other than the game folder (the save folder) is
// resolved against it with resolveInFolder; nothing changes the process's
// current directory after start-up, because the surface-loader thread opens
// relative names at any moment.
namespace tolvane {

// Makes path the process's current directory. Start-up only. True on failure.
bool setCurrentDirectory(const std::string& path, int charset);

// Creates every directory along the path ('/' counts as '\'; a trail byte
// 0x5C of a multibyte character is no separator; a directory that exists is
// no error), then creates or truncates the file for binary writing. The open
// stream goes to *out when out is given (the caller closes it), else it is
// closed at once. True on failure.
bool createFileWithDirectories(const std::string& path, std::FILE** out, int charset);

// Writes the file whole, creating the directories along its path as
// createFileWithDirectories does, and replaces an existing file in one step:
// a crash during the write leaves the old content. True on failure.
bool writeFileAtomically(const std::string& path, const void* data, size_t size, int charset);

// Deletes the file. True on failure.
bool removeFile(const std::string& path, int charset);

// The file's last-write time in seconds since the epoch; 0 when the file
// cannot be opened. When out is given it receives that time in local time
// (day of the year 0, no daylight-saving flag).
std::time_t getFileModifiedTime(std::tm* out, const std::string& path, int charset);

} // namespace tolvane
