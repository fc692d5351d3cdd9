/*
 * Carries out file operations on engine paths, converting each path with toNativePath just before
 * the platform call. Both writing functions first run createDirectoriesAlong on a copy of the
 * path, then use that same copy, with its separators already unified, for the file itself.
 */
#include "foundation/FileOperations.h"

#include "foundation/FilePaths.h"
#include "foundation/MultibyteString.h"
#include "platform/FileSystem.h"

namespace tolvane {

namespace {

// Creates the directories that the path names before its last separator.
void createDirectoriesAlong(std::string& path, int charset)
{
    // A bytewise replacement is enough here, since '/' (0x2F) lies below the trail bytes of the
    // multibyte charsets.
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    for (size_t pos = 0; pos < path.size();) {
        const size_t n = characterLength(path, pos, charset);
        // Parents come before children: "a\b\c.txt" makes "a", then "a\b", and leaves "c.txt" to
        // the caller. A leading separator is skipped because nothing stands before it. The result
        // is ignored; a directory that could not be made shows when the file is created.
        if (n == 1 && path[pos] == '\\' && pos > 0)
            makeDirectory(toNativePath(std::string_view(path).substr(0, pos), charset));
        pos += n;
    }
}

} // namespace

bool setCurrentDirectory(const std::string& path, int charset)
{
    return changeCurrentDirectory(toNativePath(path, charset));
}

bool createFileWithDirectories(const std::string& path, std::FILE** out, int charset)
{
    std::string copy = path;
    createDirectoriesAlong(copy, charset);
    std::FILE* file = createFileForWriting(toNativePath(copy, charset));
    if (!file)
        return true;
    if (out)
        *out = file;
    else
        std::fclose(file);
    return false;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size, int charset)
{
    std::string copy = path;
    createDirectoriesAlong(copy, charset);
    return replaceFileAtomically(toNativePath(copy, charset), data, size);
}

bool removeFile(const std::string& path, int charset)
{
    return deleteFile(toNativePath(path, charset));
}

std::time_t getFileModifiedTime(std::tm* out, const std::string& path, int charset)
{
    int64_t seconds = 0;
    if (getModificationTime(toNativePath(path, charset), seconds))
        return 0;
    const std::time_t time = static_cast<std::time_t>(seconds);
    if (out) {
        std::tm local = toLocalTime(seconds);
        local.tm_yday = 0;
        local.tm_isdst = 0;
        *out = local;
    }
    return time;
}

} // namespace tolvane
