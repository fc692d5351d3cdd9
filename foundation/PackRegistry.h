#pragma once

#include "foundation/CPackFile.h"
#include "foundation/CPackVolume.h"

#include <memory>
#include <mutex>
#include <string>

// The pack layer's process-wide state: the root archive path, the volumes
// opened so far, the names that no archive holds, and the path aliases. One
// recursive mutex guards it, since the surface-loader thread opens files too
// and a lookup re-enters the registry while it holds the lock.
namespace tolvane {

inline constexpr const char* ARCHIVE_EXTENSION = ".pfs";

std::recursive_mutex& getPackRegistryMutex();

// "root.pfs" until start-up sets it; emptied when the root archive fails to
// load, so that later lookups stop trying it.
std::string getRootArchivePath();
void setRootArchivePath(const std::string& path);

// Empties the volume cache, the missing-name set and the open volumes, so
// files added or changed on disk are found. Open members keep their volume
// and stay readable.
void clearPackCache();
// Counts the clearings, so that what is read through the pack layer and
// kept elsewhere can be read again after one.
uint64_t getPackCacheGeneration();

// The volume at path opened for reading members, shared with the members
// already read from it; at most MAX_OPEN_VOLUMES stay open for later
// members, the least recently used closing first. Null when it does not open.
inline constexpr size_t MAX_OPEN_VOLUMES = 32;
std::shared_ptr<CPackVolume> openPackVolume(const std::string& path, int charset);

std::shared_ptr<CPackFile::CPackFileInfo> findCachedArchive(const std::string& path);
void cacheArchive(const std::string& path, std::shared_ptr<CPackFile::CPackFileInfo> info);

bool isMissingName(const std::string& name);
void addMissingName(const std::string& name);

// Sets the alias (the name without its ':') to stand for the path prefix;
// an empty prefix removes it.
void setMagicPath(const std::string& alias, const std::string& prefix);
// True when the alias is registered; prefix receives its path.
bool findMagicPath(const std::string& alias, std::string& prefix);

} // namespace tolvane
