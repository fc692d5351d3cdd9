/*
 * Reaches files below a folder by walking the name one component at a time. Each directory is
 * opened relative to the descriptor of the one before it, and a symbolic link on the way is
 * refused. The last component is left to the caller, which works on it through its parent's
 * descriptor. A refused name or link shows as errno ELOOP or as REFUSED. The folder itself is
 * opened as one whole path, so links within that path are followed.
 */
#include "platform/FolderPaths.h"

#include "platform/CFolderFileWriter.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace {

// The components of a relative name; false for an absolute name, a ".."
// step or a name without any component.
bool splitInside(const std::string& name, std::vector<std::string>& parts)
{
    // "a//./b/" gives "a" and "b". A ".." is refused wherever it stands, even in "a/../b", which
    // would stay inside.
    parts.clear();
    if (name.empty() || name[0] == '/')
        return false;
    size_t start = 0;
    // A name without a further slash sets start to one past its size, which ends the loop.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return !parts.empty();
}

int openFolder(const std::string& folder)
{
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

bool sameIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    // Both must end together: "ab" against "abc" stops at 2 with a 'c' left over and does not
    // match.
    return i == a.size() && !b[i];
}

// The byte-wise smallest entry of the directory that matches name ignoring
// ASCII case; empty when none does.
std::string matchIgnoringCase(int directory, const std::string& name)
{
    // closedir closes the descriptor it was given, so the listing gets a copy and the caller keeps
    // its own. The two share one read position, so a second listing of the same directory
    // descriptor would start at the end; the callers here list each one once.
    const int copy = ::dup(directory);
    if (copy < 0)
        return "";
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return "";
    }
    std::string best;
    while (const dirent* entry = ::readdir(listing)) {
        if (sameIgnoringCase(name, entry->d_name) && (best.empty() || best > entry->d_name))
            best = entry->d_name;
    }
    ::closedir(listing);
    return best;
}

// Opens one component below directory without following a link. errno is
// ELOOP for a link and ENOENT for a missing entry.
int openStep(int directory, const std::string& name, int flags)
{
    const int fd = ::openat(directory, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    const int error = errno;
    // With O_DIRECTORY a link may be reported as ENOTDIR, so the entry is examined to give callers
    // a dependable ELOOP.
    struct stat st;
    if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
    else
        errno = error;
    return -1;
}

// Walks the directories of parts (all but the last) from folder. With fold
// a component not found as written is matched ignoring case; with create a
// missing one is made. -1 on failure.
int walkParents(const std::string& folder, std::vector<std::string>& parts, bool fold, bool create)
{
    // For "a/b/c.txt" this opens the folder, then "a", then "b", and returns the descriptor of "b"
    // for the caller to close; a single component returns the folder's own. Components matched in
    // another case are rewritten in parts.
    int directory = openFolder(folder);
    // The results of mkdir are ignored, since parents that exist already make it fail; the second
    // open decides.
    if (directory < 0 && errno == ENOENT && create) {
        // The folder itself is trusted: it is made as a whole path.
        for (size_t end = folder.find('/', 1); end != std::string::npos; end = folder.find('/', end + 1))
            ::mkdir(folder.substr(0, end).c_str(), 0777);
        ::mkdir(folder.c_str(), 0777);
        directory = openFolder(folder);
    }
    for (size_t i = 0; directory >= 0 && i + 1 < parts.size(); ++i) {
        int next = openStep(directory, parts[i], O_RDONLY | O_DIRECTORY);
        if (next < 0 && errno == ENOENT && fold) {
            const std::string match = matchIgnoringCase(directory, parts[i]);
            if (!match.empty()) {
                parts[i] = match;
                next = openStep(directory, parts[i], O_RDONLY | O_DIRECTORY);
            }
        }
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST means that someone else made the entry in the meantime. It is still opened
            // through openStep, so a link is refused.
            if (::mkdirat(directory, parts[i].c_str(), 0777) == 0 || errno == EEXIST)
                next = openStep(directory, parts[i], O_RDONLY | O_DIRECTORY);
        }
        // The close could overwrite errno, which callers read to tell a refused link from a
        // missing directory.
        const int error = errno;
        ::close(directory);
        directory = next;
        errno = error;
    }
    return directory;
}

} // namespace

int openParentInFolder(const std::string& folder, const std::string& name, bool create, std::string& leaf)
{
    std::vector<std::string> parts;
    if (!splitInside(name, parts)) {
        // The same code as for a link, so that callers see one kind of refusal.
        errno = ELOOP;
        return -1;
    }
    const int directory = walkParents(folder, parts, false, create);
    if (directory >= 0)
        leaf = parts.back();
    return directory;
}

FolderEntry findInFolder(const std::string& folder, const std::string& name)
{
    std::vector<std::string> parts;
    if (!splitInside(name, parts))
        return FolderEntry::REFUSED;
    const int directory = walkParents(folder, parts, false, false);
    // Failures other than a link, a refused permission among them, count as missing.
    if (directory < 0)
        return errno == ELOOP ? FolderEntry::REFUSED : FolderEntry::MISSING;
    struct stat st;
    // Examines the entry itself, not a link's target. A directory counts as found too.
    const bool found = ::fstatat(directory, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(directory);
    if (!found)
        return FolderEntry::MISSING;
    return S_ISLNK(st.st_mode) ? FolderEntry::REFUSED : FolderEntry::FOUND;
}

int openInFolderForReading(const std::string& folder, const std::string& name, bool ignoreCase)
{
    std::vector<std::string> parts;
    if (!splitInside(name, parts)) {
        errno = ELOOP;
        return -1;
    }
    const int directory = walkParents(folder, parts, ignoreCase, false);
    if (directory < 0)
        return -1;
    // Without blocking, so that a pipe put there cannot stall the open.
    constexpr int FLAGS = O_RDONLY | O_NONBLOCK;
    int fd = openStep(directory, parts.back(), FLAGS);
    // The name as written is tried first, and the directory is searched only when it is missing.
    if (fd < 0 && errno == ENOENT && ignoreCase) {
        const std::string match = matchIgnoringCase(directory, parts.back());
        if (!match.empty())
            fd = openStep(directory, match, FLAGS);
    }
    const int error = errno;
    ::close(directory);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    struct stat st;
    // Only a regular file passes; directories, pipes and devices are all refused with EISDIR.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool deleteInFolder(const std::string& folder, const std::string& name)
{
    std::string leaf;
    const int directory = openParentInFolder(folder, name, false, leaf);
    if (directory < 0)
        return true;
    // Without AT_REMOVEDIR a directory is not removed, and for a link the link itself goes, not
    // its target.
    const bool failed = ::unlinkat(directory, leaf.c_str(), 0) != 0;
    ::close(directory);
    return failed;
}

bool replaceInFolder(const std::string& folder, const std::string& name, const void* data, size_t size)
{
    CFolderFileWriter writer;
    // Each step runs only if the one before returned false, so commit is not reached after a
    // failed open or write.
    return writer.open(folder, name) || writer.write(data, size) || writer.commit();
}

} // namespace tolvane
