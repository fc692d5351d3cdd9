#pragma once

// Named shared objects made by hand, as a careless or hostile program
// would make them, for the tests of the owner checks.

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ipctest {

// Names unique to this process and call, so parallel test runs never meet.
inline std::string uniqueName(const std::string& tag)
{
    static int counter = 0;
    return "TolvaneTest_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" + tag;
}

inline std::string mappingPath(const std::string& name)
{
    return "/dev/shm/" + name;
}

inline std::string eventPath(const std::string& name)
{
    return "/dev/shm/sem." + name;
}

inline bool exists(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

inline mode_t permissions(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Removes the listed files when the test ends, whatever it left behind.
struct Cleanup {
    std::vector<std::string> paths;
    ~Cleanup()
    {
        for (const std::string& p : paths)
            unlink(p.c_str());
    }
    // The three objects of a channel.
    void addChannel(const std::string& channel)
    {
        paths.push_back(mappingPath(channel + "_map"));
        paths.push_back(eventPath(channel + "_server"));
        paths.push_back(eventPath(channel + "_client"));
    }
};

// False on success, like the code under test.
inline bool makeMapping(const std::string& name, size_t size, mode_t mode)
{
    int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT, mode);
    if (fd < 0)
        return true;
    bool failed = fchmod(fd, mode) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0;
    close(fd);
    return failed;
}

inline bool makeEvent(const std::string& name, mode_t mode)
{
    sem_t* sem = sem_open(("/" + name).c_str(), O_CREAT, mode, 0u);
    if (sem == SEM_FAILED)
        return true;
    sem_close(sem);
    return chmod(eventPath(name).c_str(), mode) != 0;
}

} // namespace ipctest
