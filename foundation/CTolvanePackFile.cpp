/*
 * Passes a name to CPackFile::open as it stands unless it starts with ':'; then the alias is cut
 * out by whole characters, looked up with findMagicPath, and its path put in front of the rest.
 */
#include "foundation/CTolvanePackFile.h"

#include "foundation/MultibyteString.h"
#include "foundation/PackRegistry.h"

namespace tolvane {

CTolvanePackFile::CTolvanePackFile() = default;

CTolvanePackFile::~CTolvanePackFile() = default;

std::shared_ptr<CFile> CTolvanePackFile::clone(bool copyState) const
{
    auto file = std::make_shared<CTolvanePackFile>();
    file->setLooseFileFolder(getLooseFileFolder());
    if (copyState)
        file->copyPackState(*this);
    return file;
}

bool CTolvanePackFile::open(const std::string& name)
{
    if (name.empty() || name[0] != ':')
        return CPackFile::open(name);
    // The alias ends at the first separator that is a character of its own.
    size_t end = 1;
    while (end < name.size()) {
        const size_t n = characterLength(name, end, m_charset);
        if (n == 1 && (name[end] == '/' || name[end] == '\\'))
            break;
        end += n;
    }
    std::string prefix;
    // In ":save/a.txt" end is 5, giving "save" and the rest "/a.txt"; an empty or unknown alias
    // leaves the file closed.
    if (end == 1 || !findMagicPath(name.substr(1, end - 1), prefix)) {
        close();
        return true;
    }
    return CPackFile::open(prefix + name.substr(end));
}

} // namespace tolvane
