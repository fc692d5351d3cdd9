#include "foundation/PackRegistry.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

namespace tolvane {

namespace {

struct Registry {
    std::recursive_mutex mutex;
    std::string rootArchivePath = "root.pfs";
    std::unordered_map<std::string, std::shared_ptr<CPackFile::CPackFileInfo>> archives;
    std::unordered_set<std::string> missingNames;
    std::map<std::string, std::string> aliases;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

std::recursive_mutex& getPackRegistryMutex()
{
    return registry().mutex;
}

std::string getRootArchivePath()
{
    std::lock_guard lock(registry().mutex);
    return registry().rootArchivePath;
}

void setRootArchivePath(const std::string& path)
{
    std::lock_guard lock(registry().mutex);
    registry().rootArchivePath = path;
}

void clearPackCache()
{
    std::lock_guard lock(registry().mutex);
    registry().archives.clear();
    registry().missingNames.clear();
}

std::shared_ptr<CPackFile::CPackFileInfo> findCachedArchive(const std::string& path)
{
    std::lock_guard lock(registry().mutex);
    auto it = registry().archives.find(path);
    return it == registry().archives.end() ? nullptr : it->second;
}

void cacheArchive(const std::string& path, std::shared_ptr<CPackFile::CPackFileInfo> info)
{
    std::lock_guard lock(registry().mutex);
    registry().archives[path] = std::move(info);
}

bool isMissingName(const std::string& name)
{
    std::lock_guard lock(registry().mutex);
    return registry().missingNames.count(name) != 0;
}

void addMissingName(const std::string& name)
{
    std::lock_guard lock(registry().mutex);
    registry().missingNames.insert(name);
}

// The aliases are set on the main thread and read by the loader thread's
// lookups, so they share the registry's lock.
void setMagicPath(const std::string& alias, const std::string& prefix)
{
    std::lock_guard lock(registry().mutex);
    if (prefix.empty())
        registry().aliases.erase(alias);
    else
        registry().aliases[alias] = prefix;
}

bool findMagicPath(const std::string& alias, std::string& prefix)
{
    std::lock_guard lock(registry().mutex);
    auto it = registry().aliases.find(alias);
    if (it == registry().aliases.end())
        return false;
    prefix = it->second;
    return true;
}

} // namespace tolvane
