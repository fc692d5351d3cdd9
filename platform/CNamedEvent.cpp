#include "platform/CNamedEvent.h"
#include "platform/IpcNames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace tolvane {

namespace {

// The file that backs a named semaphore.
bool statSemaphore(const std::string& posixName, struct stat& st)
{
    std::string path = std::string(IPC_OBJECT_DIRECTORY) + "sem." + posixName.substr(1);
    return lstat(path.c_str(), &st) != 0;
}

bool isSameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

CNamedEvent::~CNamedEvent()
{
    close();
}

bool CNamedEvent::create(const std::string& name)
{
    close();
    std::string posixName = ipcObjectName(name);
    if (posixName.empty())
        return true;
    sem_t* sem = sem_open(posixName.c_str(), O_CREAT | O_EXCL, S_IRUSR | S_IWUSR, 0u);
    if (sem == SEM_FAILED && errno == EEXIST && sem_unlink(posixName.c_str()) == 0)
        sem = sem_open(posixName.c_str(), O_CREAT | O_EXCL, S_IRUSR | S_IWUSR, 0u);
    if (sem == SEM_FAILED)
        return true;
    m_sem = sem;
    m_createdName = posixName;
    return false;
}

bool CNamedEvent::open(const std::string& name)
{
    close();
    std::string posixName = ipcObjectName(name);
    if (posixName.empty())
        return true;
    // sem_open gives no descriptor to check, so the file is checked before
    // and must be the same file afterwards. Other users cannot replace a
    // file of ours in the sticky directory in between.
    struct stat before{}, after{};
    if (statSemaphore(posixName, before) || !isOwnerOnly(before) ||
        before.st_size < static_cast<off_t>(sizeof(sem_t)))
        return true;
    sem_t* sem = sem_open(posixName.c_str(), 0);
    if (sem == SEM_FAILED)
        return true;
    if (statSemaphore(posixName, after) || !isOwnerOnly(after) || !isSameFile(before, after)) {
        sem_close(sem);
        return true;
    }
    m_sem = sem;
    return false;
}

void CNamedEvent::close()
{
    if (m_sem)
        sem_close(m_sem);
    m_sem = nullptr;
    if (!m_createdName.empty())
        sem_unlink(m_createdName.c_str());
    m_createdName.clear();
}

bool CNamedEvent::set()
{
    if (!m_sem)
        return true;
    // Look, then post: a second set while signalled must not leave two
    // signals pending. Two setters racing could still post twice; the
    // channel gives each event a single setter.
    int value = 0;
    if (sem_getvalue(m_sem, &value) != 0)
        return true;
    if (value > 0)
        return false;
    return sem_post(m_sem) != 0;
}

bool CNamedEvent::wait(uint32_t timeoutMs)
{
    if (!m_sem)
        return false;
    if (timeoutMs == 0) {
        while (sem_trywait(m_sem) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(m_sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void CNamedEvent::reset()
{
    while (wait(0)) {
    }
}

} // namespace tolvane
