/*
 * Replaces a file in one step: open creates a temporary file beside the target, write fills it,
 * and commit flushes it and renames it over the target. Until the rename, readers see the old
 * file. Failure returns true, and discard, which the destructor also calls, removes what is
 * unfinished.
 */
#include "platform/CFolderFileWriter.h"

#include "platform/FolderPaths.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Shared by the writers of this process; with the process id it keeps their temporary names apart.
std::atomic<unsigned> g_temporaryCounter{0};

} // namespace

CFolderFileWriter::~CFolderFileWriter()
{
    discard();
}

bool CFolderFileWriter::open(const std::string& folder, const std::string& name)
{
    discard();
    m_failed = false;
    m_directory = openParentInFolder(folder, name, true, m_leaf);
    if (m_directory < 0)
        return true;
    // A link at the target is refused like one on the way; a directory
    // cannot be replaced by a file.
    struct stat target;
    const bool exists = ::fstatat(m_directory, m_leaf.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && !S_ISREG(target.st_mode)) {
        discard();
        // Set after discard, whose system calls may change errno.
        errno = S_ISLNK(target.st_mode) ? ELOOP : EISDIR;
        return true;
    }
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temporary = "." + m_leaf + ".tmp-" + std::to_string(::getpid()) + "-" +
                      std::to_string(g_temporaryCounter.fetch_add(1));
        m_fd = ::openat(m_directory, m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // O_EXCL refuses a name already in use, and the next number is tried; another error would
        // only repeat.
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        // Cleared first so that discard does not unlink a file this writer did not create.
        m_temporary.clear();
        discard();
        return true;
    }
    // A replaced file keeps who may read it.
    if (exists)
        ::fchmod(m_fd, target.st_mode & 07777);
    return false;
}

bool CFolderFileWriter::write(const void* data, size_t size)
{
    if (m_fd < 0 || m_failed)
        return true;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A write may take fewer bytes than asked, so the loop goes on with the rest.
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failed = true;
            return true;
        }
        p += n;
        size -= size_t(n);
    }
    return false;
}

bool CFolderFileWriter::commit()
{
    if (m_fd < 0 || m_failed) {
        discard();
        return true;
    }
    // Flushed before the rename, so the target's name does not reach the disk ahead of the
    // contents.
    bool failed = ::fsync(m_fd) != 0;
    failed = ::close(m_fd) != 0 || failed;
    m_fd = -1;
    if (!failed)
        failed = ::renameat(m_directory, m_temporary.c_str(), m_directory, m_leaf.c_str()) != 0;
    if (failed) {
        discard();
        return true;
    }
    // The temporary name is gone after the rename; discard now just closes the directory.
    m_temporary.clear();
    // The rename itself lasts only once the directory is on the disk.
    ::fsync(m_directory);
    discard();
    return false;
}

void CFolderFileWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_directory >= 0) {
        if (!m_temporary.empty())
            ::unlinkat(m_directory, m_temporary.c_str(), 0);
        ::close(m_directory);
        m_directory = -1;
    }
    m_temporary.clear();
}

} // namespace tolvane
