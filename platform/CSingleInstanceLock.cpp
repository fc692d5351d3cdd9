#include "platform/CSingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tolvane {

namespace {

// The folder that holds the lock files, made when it is the private folder
// under /tmp; empty with the reason in error when it cannot be used.
std::string folder(std::string& error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir;
    if (runtime && runtime[0] == '/') {
        dir = runtime;
    } else {
        dir = "/tmp/tolvane-" + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        error = dir + ": " + std::strerror(errno);
        return "";
    }
    // Anyone else who may write there could take or remove the lock.
    if (!S_ISDIR(st.st_mode)) {
        error = dir + ": not a folder";
        return "";
    }
    if (st.st_uid != getuid()) {
        error = dir + ": owned by another user";
        return "";
    }
    if (st.st_mode & 077) {
        error = dir + ": open to other users";
        return "";
    }
    return dir;
}

} // namespace

CSingleInstanceLock::~CSingleInstanceLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

std::string CSingleInstanceLock::pathFor(const std::string& name)
{
    std::string error;
    std::string dir = folder(error);
    if (dir.empty())
        return "";
    static const char HEX[] = "0123456789abcdef";
    std::string file = "tolvane-";
    for (unsigned char c : name) {
        file += HEX[c >> 4];
        file += HEX[c & 15];
    }
    // Long names stay within a file name's length.
    if (file.size() > 200)
        file.resize(200);
    return dir + "/" + file + ".lock";
}

CSingleInstanceLock::RESULT CSingleInstanceLock::acquire(const std::string& name)
{
    m_error.clear();
    if (folder(m_error).empty())
        return FAILED;
    std::string path = pathFor(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = path + ": " + std::strerror(errno);
        return FAILED;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            return HELD_ELSEWHERE;
        m_error = path + ": " + std::strerror(error);
        return FAILED;
    }
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
    return ACQUIRED;
}

} // namespace tolvane
