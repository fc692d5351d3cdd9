/*
 * Shares a block of memory between processes through a named POSIX object. create makes the object
 * and sizes it, while open takes the size from an existing one; both drop an earlier mapping
 * first. Either way map does the mapping, and the descriptor is closed afterwards, since the
 * mapping lasts without it.
 */
#include "platform/CSharedMemory.h"
#include "platform/IpcNames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

CSharedMemory::~CSharedMemory()
{
    close();
}

bool CSharedMemory::create(const std::string& name, size_t size)
{
    close();
    std::string posixName = ipcObjectName(name);
    if (posixName.empty() || size == 0)
        return true;
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = shm_open(posixName.c_str(), flags, S_IRUSR | S_IWUSR);
    // The name is removed and creation tried once more, still with O_EXCL, so an object that
    // another process makes in between is not taken over.
    if (fd < 0 && errno == EEXIST && shm_unlink(posixName.c_str()) == 0)
        fd = shm_open(posixName.c_str(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return true;
    // The umask may only have narrowed the mode; make it exactly owner-only.
    bool failed = fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0 ||
                  map(fd, size);
    ::close(fd);
    if (failed) {
        shm_unlink(posixName.c_str());
        return true;
    }
    // Set only after full success, so close does not remove a name this object failed to set up.
    m_createdName = posixName;
    return false;
}

bool CSharedMemory::open(const std::string& name)
{
    close();
    std::string posixName = ipcObjectName(name);
    if (posixName.empty())
        return true;
    int fd = shm_open(posixName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        return true;
    struct stat st{};
    bool failed = fstat(fd, &st) != 0 || !isOwnerOnly(st) || st.st_size <= 0 ||
                  map(fd, static_cast<size_t>(st.st_size));
    ::close(fd);
    return failed;
}

bool CSharedMemory::map(int fd, size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return true;
    m_data = static_cast<uint8_t*>(p);
    m_size = size;
    return false;
}

void CSharedMemory::close()
{
    if (m_data)
        munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
    if (!m_createdName.empty())
        shm_unlink(m_createdName.c_str());
    m_createdName.clear();
}

} // namespace tolvane
