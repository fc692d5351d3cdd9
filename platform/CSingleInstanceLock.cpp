#include "platform/CSingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tolvane {

namespace {

std::string folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    std::string dir = "/tmp/tolvane-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    struct stat st {};
    // Someone else's folder of that name is not used.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077))
        return "";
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
    std::string dir = folder();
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

bool CSingleInstanceLock::acquire(const std::string& name)
{
    std::string path = pathFor(name);
    if (path.empty())
        return true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return true;
    }
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
    return false;
}

} // namespace tolvane
