#pragma once

#include <string>

namespace tolvane {

// One running instance per name and user: an exclusive flock on a lock file
// in the user's runtime folder (XDG_RUNTIME_DIR, else a private folder
// under /tmp). The file's name is the given name hex-encoded, so game data
// never chooses a path; the file is owner-only and symlinks are refused.
// The lock is held until the object goes (or the process ends).
class CSingleInstanceLock {
public:
    CSingleInstanceLock() = default;
    CSingleInstanceLock(const CSingleInstanceLock&) = delete;
    CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;
    ~CSingleInstanceLock();

    // True when another process holds the lock (or it cannot be taken).
    bool acquire(const std::string& name);
    // The lock file's path for a name.
    static std::string pathFor(const std::string& name);

private:
    int m_fd = -1;
};

} // namespace tolvane
