/*
 * Converts engine paths to native ones and decides where a name leads. Names are split while still
 * in the engine charset, walking by characterLength so that a trail byte is not taken for a
 * separator. leavesSaveFolder adds a look at the file system to the purely textual test of
 * leavesFolder.
 */
#include "foundation/FilePaths.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "platform/FileSystem.h"
#include "platform/FolderPaths.h"

#include <algorithm>

namespace tolvane {

std::string engineTextToUtf8(std::string_view text, int charset)
{
    // Most paths are ASCII, which every charset shares.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    switch (charset) {
    case CHARSET_SHIFT_JIS:
        return sjisToUtf8(text);
    case CHARSET_EUC_JP:
        return unicodeToUtf8(eucToUnicode(text));
    default:
        return std::string(text);
    }
}

std::string toNativePath(std::string_view path, int charset)
{
    return toNativeSeparators(engineTextToUtf8(path, charset));
}

bool isAbsolutePath(std::string_view path)
{
    if (path.empty())
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return true;
    const unsigned char first = static_cast<unsigned char>(path[0]);
    // Setting bit 0x20 folds an ASCII capital to lower case ('C' 0x43 becomes 'c' 0x63), so one
    // range check covers both cases.
    return path.size() >= 2 && path[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z');
}

bool leavesFolder(std::string_view name, int charset)
{
    // ":" starts an alias of the pack, which names no place below the folder.
    if (isAbsolutePath(name) || (!name.empty() && name[0] == ':'))
        return true;
    size_t partStart = 0;
    // The loop has no end condition because the last part must be tested too: a length of 0 marks
    // the end of the name. In "a\.." the separator closes "a" and the end closes "..", which
    // matches; "a..b" is compared as one part and passes.
    for (size_t pos = 0;;) {
        const size_t n = characterLength(name, pos, charset);
        if (n == 0 || (n == 1 && (name[pos] == '\\' || name[pos] == '/'))) {
            if (name.substr(partStart, pos - partStart) == "..")
                return true;
            if (n == 0)
                return false;
            partStart = pos + 1;
        }
        pos += n;
    }
}

std::string nativeSaveFolder(int charset)
{
    return toNativePath(CDynamicVariables::getInstance()->getString("SaveDataPath"), charset);
}

bool leavesSaveFolder(const std::string& name, int charset)
{
    if (leavesFolder(name, charset))
        return true;
    // The textual test has already turned away absolute names and "..", so only a relative name is
    // looked up on disk.
    return !name.empty() && findInFolder(nativeSaveFolder(charset), toNativePath(name, charset)) == FolderEntry::REFUSED;
}

std::string resolveInFolder(std::string_view folder, std::string_view name, int charset)
{
    if (folder.empty() || isAbsolutePath(name))
        return std::string(name);
    // Whether the folder's last character is a separator of its own.
    bool endsWithSeparator = false;
    // The walk starts at the front because a final 0x5C can only be judged by the bytes before it.
    // A Shift_JIS folder ending in 0x95 0x5C ends in one two-byte character, so a separator is
    // still added.
    for (size_t pos = 0; pos < folder.size();) {
        const size_t n = characterLength(folder, pos, charset);
        endsWithSeparator = n == 1 && (folder[pos] == '\\' || folder[pos] == '/');
        pos += n;
    }
    std::string path(folder);
    if (!endsWithSeparator)
        path += '\\';
    path.append(name);
    return path;
}

} // namespace tolvane
