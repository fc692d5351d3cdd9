#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

// The file-system calls the engine makes. Paths here are native: UTF-8 with
// '/' separators (the foundation turns engine paths into this form).
namespace tolvane {

// The path with every '\' turned into '/'. Only safe on UTF-8 text, where no
// byte of a multibyte character can be 0x5C.
std::string toNativeSeparators(std::string_view utf8Path);

// Opens an existing file for binary reading. A directory is refused, as
// Windows refuses it. When the path is not found as written, each component
// that is missing is matched case-insensitively (ASCII letters) in its
// directory, since game data comes from a system whose names ignore case;
// of several matches the byte-wise smallest wins. nullptr on failure.
std::FILE* openFileForReading(const std::string& nativePath);

// The path of an existing entry, matched as openFileForReading matches it;
// empty when there is none.
std::string findPathIgnoringCase(const std::string& nativePath);

// Forgets the directory listings that case-insensitive matching keeps. Each
// listing is checked against one stat of its directory before use and one
// taken too soon after the directory last changed is never kept, so this is
// only needed to drop their memory.
void forgetDirectoryListings();

// True when the listing of the directory that holds the path's first
// component (checked by one stat) shows no entry of that name in any case,
// so that opening the path must fail; false when it may be there.
bool isSurelyMissing(const std::string& nativePath);

// Opens an existing file, found as openFileForReading finds it, as a
// descriptor for reads at offsets (readAt), which threads may share; -1 on
// failure. closeDescriptor releases it.
int openDescriptorForReading(const std::string& nativePath);
// Up to n bytes at offset; fewer only at the end of the file or on an error.
size_t readAt(int descriptor, void* buffer, size_t n, int64_t offset);
void closeDescriptor(int descriptor);
// The length of the file behind the descriptor; -1 on failure.
int64_t getDescriptorSize(int descriptor);

// Creates or truncates a file for binary writing; nullptr on failure.
std::FILE* createFileForWriting(const std::string& nativePath);

// Creates one directory; an existing one is no error. True on failure.
bool makeDirectory(const std::string& nativePath);

// Deletes a file (never a directory). True on failure.
bool deleteFile(const std::string& nativePath);

// The last-write time of an existing file (not a directory), found as
// openFileForReading finds it, in seconds since the epoch. True on failure.
bool getModificationTime(const std::string& nativePath, int64_t& seconds);

// Seconds since the epoch as local time (thread-safe).
std::tm toLocalTime(int64_t seconds);

// Replaces the file's content in one step: the bytes go to a new file in the
// same directory, which is flushed to the disk and then renamed over the
// target, so a crash leaves either the old or the new content, never a torn
// file. The target's directory must exist. True on failure (the target is
// then untouched). Temporaries of the name that a killed writer left are
// removed first.
bool replaceFileAtomically(const std::string& nativePath, const void* data, size_t size);

// Changes the process's current directory: start-up only, since other threads
// resolve relative names against it. True on failure.
bool changeCurrentDirectory(const std::string& nativePath);

} // namespace tolvane
