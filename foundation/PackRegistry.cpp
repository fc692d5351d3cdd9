/*
 * Keeps the pack layer's shared state in one object built on first use. The functions that read or
 * change it lock its mutex for the length of their own call; a caller that needs several calls to
 * act as one holds getPackRegistryMutex() around them, which works because the mutex is recursive.
 * Cached archives, missing names and open volumes last until clearPackCache, while the root path
 * and the aliases survive it.
 */
#include "foundation/PackRegistry.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvane {

namespace {

struct Registry {
    std::recursive_mutex mutex;
    std::string rootArchivePath = "root.pfs";
    std::unordered_map<std::string, std::shared_ptr<CPackFile::CPackFileInfo>> archives;
    std::unordered_set<std::string> missingNames;
    std::map<std::string, std::string> aliases;
    struct OpenVolume {
        std::string path;
        int charset;
        std::shared_ptr<CPackVolume> volume;
        uint64_t used;
    };
    // Few enough to search in a row.
    std::vector<OpenVolume> volumes;
    // Rises with each openPackVolume call; the volume with the smallest stored value is the least
    // recently used.
    uint64_t volumeUses = 0;
    uint64_t generation = 0;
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
    registry().volumes.clear();
    // Raised under the same lock as the clearing, so no other thread sees the new number with the
    // old caches.
    ++registry().generation;
    forgetDirectoryListings();
}

uint64_t getPackCacheGeneration()
{
    std::lock_guard lock(registry().mutex);
    return registry().generation;
}

std::shared_ptr<CPackVolume> openPackVolume(const std::string& path, int charset)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const uint64_t use = ++r.volumeUses;
    for (auto& open : r.volumes) {
        // The charset is part of the key, so one file opened under two charsets takes two entries.
        if (open.path == path && open.charset == charset) {
            open.used = use;
            return open.volume;
        }
    }
    // Opening happens under the lock, so two threads cannot both open the same volume. A failure
    // is not remembered and evicts nothing; the next call tries again.
    std::shared_ptr<CPackVolume> volume = CPackVolume::open(path, charset);
    if (!volume)
        return nullptr;
    // The oldest entry is overwritten in place. Its volume lives on while a member still shares
    // it, so more than MAX_OPEN_VOLUMES can exist at once.
    if (r.volumes.size() >= MAX_OPEN_VOLUMES) {
        auto oldest = std::min_element(r.volumes.begin(), r.volumes.end(),
                                       [](const auto& a, const auto& b) { return a.used < b.used; });
        *oldest = {path, charset, volume, use};
    } else {
        r.volumes.push_back({path, charset, volume, use});
    }
    return volume;
}

std::shared_ptr<CPackFile::CPackFileInfo> findCachedArchive(const std::string& path)
{
    std::lock_guard lock(registry().mutex);
    auto it = registry().archives.find(path);
    // The caller gets its own share, so the info stays valid after the cache is cleared.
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
    // Empty prefixes are never stored, so a successful findMagicPath always yields a non-empty
    // one.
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
