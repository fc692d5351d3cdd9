#include "core/tags/SaveFolderNames.h"

#include "foundation/FilePaths.h"
#include "foundation/MultibyteString.h"

namespace tolvane {

bool leavesFolder(const std::string& name, int charset)
{
    // ":" starts an alias of the pack, which names no place below the folder.
    if (isAbsolutePath(name) || (!name.empty() && name[0] == ':'))
        return true;
    std::string part;
    for (size_t pos = 0;;) {
        size_t n = characterLength(name, pos, charset);
        if (n == 0 || (n == 1 && (name[pos] == '\\' || name[pos] == '/'))) {
            if (part == "..")
                return true;
            part.clear();
            if (n == 0)
                return false;
        } else {
            part.append(name, pos, n);
        }
        pos += n;
    }
}

} // namespace tolvane
