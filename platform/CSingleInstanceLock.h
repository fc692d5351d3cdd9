#pragma once

#include <string>

namespace tolvane {

// One running instance per name and user: an exclusive flock on a lock file
// in the user's runtime folder (XDG_RUNTIME_DIR, else a private folder
// under /tmp). The file's name is the given name hex-encoded, so game data
// never chooses a path; the folder must be the user's own with no rights
// for others, the file is owner-only and symlinks are refused. The lock is
// held until the object goes (or the process ends).
class CSingleInstanceLock {
public:
    enum RESULT {
        ACQUIRED,
        // Another running process holds it: this one is the second instance.
        HELD_ELSEWHERE,
        // It could not be taken for another reason; getError says why.
        FAILED,
    };

    CSingleInstanceLock() = default;
    CSingleInstanceLock(const CSingleInstanceLock&) = delete;
    CSingleInstanceLock& operator=(const CSingleInstanceLock&) = delete;
    ~CSingleInstanceLock();

    RESULT acquire(const std::string& name);
    // Why the last acquire failed (UTF-8); empty after the others.
    const std::string& getError() const { return m_error; }
    // The lock file's path for a name; empty when no usable folder exists.
    static std::string pathFor(const std::string& name);

private:
    int m_fd = -1;
    std::string m_error;
};

} // namespace tolvane
