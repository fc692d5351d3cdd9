/*
 * Wraps POSIX file calls and lets opening for reading fall back on case-insensitive names. A path
 * is first tried as written; only when it is not found are its components matched one by one
 * against directory listings. Those are cached under a mutex and checked by a stat before use. A
 * shared listing is never changed, so a caller can go on reading it after the lock is released or
 * the cache emptied. Replacing a file takes its own route through a temporary beside the target.
 * The operations here that return bool to outside callers use true for failure, except the query
 * isSurelyMissing.
 */
#include "platform/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvane {

namespace {

// An empty directory stands for the current one and adds no slash: "" and "a" give "a", "/" and
// "a" give "/a", "data" and "a" give "data/a".
std::string joinComponent(const std::string& directory, std::string_view name)
{
    if (directory.empty())
        return std::string(name);
    std::string joined = directory;
    if (joined.back() != '/')
        joined += '/';
    joined.append(name);
    return joined;
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing.
bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Only A to Z change, whatever the locale: 'A' (65) becomes 'a' (97). Bytes of multibyte UTF-8
// characters are all above 127 and stay as they are.
std::string foldAsciiCase(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return folded;
}

// The names in one directory, as they were when its modification time was
// the one recorded.
struct Listing {
    // With the inode this identifies the directory itself, so another one put at the same path is
    // noticed even if the times agree.
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    std::unordered_set<std::string> names;
    // Name folded to lower case -> the byte-wise smallest name that folds so.
    std::unordered_map<std::string, std::string> folded;
};

// A listing is kept only when it was taken this long after the directory's
// last change: a change within the same tick of a coarse file-system clock
// would otherwise leave the time as it was and the listing stale.
constexpr time_t TRUST_AFTER_SECONDS = 2;
// On reaching this count the whole cache is emptied before the next listing is kept; there is no
// eviction one by one.
constexpr size_t MAX_LISTINGS = 512;

// Keyed by the directory as the caller spelled it. The key "" follows the current directory: after
// a change to another one, the device and inode no longer match and the listing is read again.
struct ListingCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Listing>> listings;
};

ListingCache& listingCache()
{
    static ListingCache cache;
    return cache;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The listing of directory ("" for the current one), checked by one stat;
// read afresh when it changed or was never kept. nullptr when the directory
// cannot be read.
std::shared_ptr<const Listing> listingOf(const std::string& directory)
{
    const char* path = directory.empty() ? "." : directory.c_str();
    struct stat st;
    // The stat comes before the read. A change made while the names are being read gives the
    // directory a newer time than the one recorded, so the next lookup discards the listing.
    if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    ListingCache& cache = listingCache();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.listings.find(directory);
        if (it != cache.listings.end()) {
            const Listing& kept = *it->second;
            if (kept.device == st.st_dev && kept.inode == st.st_ino && sameTime(kept.modified, st.st_mtim))
                return it->second;
            cache.listings.erase(it);
        }
    }
    // Taken before the read, so that the age computed below does not include the time spent
    // reading.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    DIR* dir = ::opendir(path);
    if (!dir)
        return nullptr;
    auto listing = std::make_shared<Listing>();
    listing->device = st.st_dev;
    listing->inode = st.st_ino;
    listing->modified = st.st_mtim;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // The smallest name wins whatever order readdir uses: of "Readme" and "README" the second
        // is kept, since 'E' is a smaller byte than 'e'.
        auto [it, added] = listing->folded.try_emplace(foldAsciiCase(name), name);
        if (!added && name < it->second)
            it->second = name;
        listing->names.insert(std::move(name));
    }
    ::closedir(dir);
    // Counted in nanoseconds because whole seconds would round badly: a change at 10.9 and a read
    // at 12.1 differ by 2 in seconds but by only 1.2 in truth, so that listing is not kept. A time
    // in the future gives a negative age and is not kept either.
    const int64_t sinceChange = (int64_t(now.tv_sec) - int64_t(st.st_mtim.tv_sec)) * 1000000000 +
                                (int64_t(now.tv_nsec) - int64_t(st.st_mtim.tv_nsec));
    if (sinceChange >= int64_t(TRUST_AFTER_SECONDS) * 1000000000) {
        std::lock_guard lock(cache.mutex);
        if (cache.listings.size() >= MAX_LISTINGS)
            cache.listings.clear();
        cache.listings[directory] = listing;
    }
    // A listing too young to be kept still serves this one call.
    return listing;
}

// fopen for reading can succeed on a directory, with only the later reads failing, so the opened
// file is checked.
bool isDirectory(std::FILE* file)
{
    struct stat st;
    return ::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

// write may take fewer bytes than asked or be interrupted by a signal; the loop goes on from where
// it stopped. True once everything is written.
bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Gives each temporary of this process its own number, also when several threads write at once.
std::atomic<unsigned> temporaryCounter{0};

// A write killed before its rename leaves its temporary (".name.tmp-PID-N")
// behind; the next write of the name removes those whose process is gone.
// A live writer's file stays, also one of this process (another thread may
// be writing it).
void removeStaleTemporaries(const std::string& directory, const std::string& name)
{
    // For the name "a.cfg" the prefix is ".a.cfg.tmp-", and the entry ".a.cfg.tmp-123-4" belongs
    // to process 123.
    const std::string prefix = "." + name + ".tmp-";
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!listing)
        return;
    // Collected first and removed after the listing is closed, so the directory does not change
    // while it is being read.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        std::string_view entryName(entry->d_name);
        if (entryName.substr(0, prefix.size()) != prefix)
            continue;
        std::string_view rest = entryName.substr(prefix.size());
        const size_t dash = rest.find('-');
        // At most nine digits are accepted, so the number, 999999999 at the largest, fits a 32-bit
        // pid.
        if (dash == 0 || dash == std::string_view::npos || dash > 9)
            continue;
        long pid = 0;
        bool digits = true;
        for (char c : rest.substr(0, dash)) {
            digits = digits && c >= '0' && c <= '9';
            pid = pid * 10 + (c - '0');
        }
        if (!digits || pid <= 0 || pid == ::getpid())
            continue;
        // Signal 0 sends nothing and only tests for the process. A failure other than ESRCH, such
        // as EPERM for another user's process, means it exists, and its file stays.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            stale.emplace_back(entryName);
    }
    ::closedir(listing);
    for (const std::string& entry : stale)
        ::unlink((directory + entry).c_str());
}

} // namespace

std::string toNativeSeparators(std::string_view utf8Path)
{
    std::string path(utf8Path);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// Matches the components of a path that is known not to exist as written.
static std::string matchMissingPath(const std::string& nativePath)
{
    // Needs a non-empty path. Each component is settled before the next is looked at, without
    // going back: "Data/Maps/a.txt" may become "data", then "data/maps", then "data/maps/A.TXT".
    // An empty result means some component had no match.
    std::string current = nativePath[0] == '/' ? "/" : "";
    size_t pos = 0;
    while (pos < nativePath.size()) {
        size_t end = nativePath.find('/', pos);
        if (end == std::string::npos)
            end = nativePath.size();
        std::string_view component(nativePath.data() + pos, end - pos);
        pos = end + 1;
        // Doubled and trailing slashes yield empty components, so "a//b" is walked as "a/b".
        if (component.empty())
            continue;
        std::string candidate = joinComponent(current, component);
        if (component == "." || component == "..") {
            current = std::move(candidate);
            continue;
        }
        std::shared_ptr<const Listing> listing = listingOf(current);
        if (!listing) {
            // A directory that may be searched but not listed.
            if (!exists(candidate))
                return "";
            current = std::move(candidate);
            continue;
        }
        // A name that exists as written wins over a smaller one that differs only in case.
        if (listing->names.count(std::string(component))) {
            current = std::move(candidate);
            continue;
        }
        auto match = listing->folded.find(foldAsciiCase(component));
        if (match == listing->folded.end())
            return "";
        current = joinComponent(current, match->second);
    }
    return current;
}

bool isSurelyMissing(const std::string& nativePath)
{
    if (nativePath.empty())
        return true;
    const bool absolute = nativePath[0] == '/';
    size_t begin = absolute ? 1 : 0;
    while (begin < nativePath.size() && nativePath[begin] == '/')
        ++begin;
    size_t end = nativePath.find('/', begin);
    if (end == std::string::npos)
        end = nativePath.size();
    const std::string component = nativePath.substr(begin, end - begin);
    // "/" alone has no first component, and "." and ".." are not names to look up, so nothing can
    // be ruled out.
    if (component.empty() || component == "." || component == "..")
        return false;
    std::shared_ptr<const Listing> listing = listingOf(absolute ? "/" : "");
    if (!listing)
        return false;
    return !listing->names.count(component) && !listing->folded.count(foldAsciiCase(component));
}

void forgetDirectoryListings()
{
    std::lock_guard lock(listingCache().mutex);
    listingCache().listings.clear();
}

int openDescriptorForReading(const std::string& nativePath)
{
    if (nativePath.empty())
        return -1;
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Other errors, such as a refused permission, are not cured by another spelling.
        if (errno != ENOENT && errno != ENOTDIR)
            return -1;
        std::string match = matchMissingPath(nativePath);
        // An unchanged path would only fail again.
        if (match.empty() || match == nativePath)
            return -1;
        fd = ::open(match.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
    }
    struct stat st;
    // The check runs on the open descriptor, not on the path, so it concerns exactly the file that
    // was opened. errno is set after the close, which could overwrite it.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

// pread leaves the descriptor's own position alone, which is what lets threads share it. Asked for
// 100 bytes at offset 950 of a 1000-byte file, the first pass gets 50, the second gets 0 and ends
// the loop, and 50 is returned.
size_t readAt(int descriptor, void* buffer, size_t n, int64_t offset)
{
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(descriptor, p + done, n - done, static_cast<off_t>(offset + int64_t(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

void closeDescriptor(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

int64_t getDescriptorSize(int descriptor)
{
    struct stat st;
    if (descriptor < 0 || ::fstat(descriptor, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

std::string findPathIgnoringCase(const std::string& nativePath)
{
    if (nativePath.empty())
        return "";
    if (exists(nativePath))
        return nativePath;
    return matchMissingPath(nativePath);
}

std::FILE* openFileForReading(const std::string& nativePath)
{
    if (nativePath.empty())
        return nullptr;
    // The "e" sets close-on-exec, so programs started by this process do not inherit the file.
    std::FILE* file = std::fopen(nativePath.c_str(), "rbe");
    if (!file) {
        if (errno != ENOENT && errno != ENOTDIR)
            return nullptr;
        std::string match = matchMissingPath(nativePath);
        if (match.empty() || match == nativePath)
            return nullptr;
        file = std::fopen(match.c_str(), "rbe");
        if (!file)
            return nullptr;
    }
    if (isDirectory(file)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

std::FILE* createFileForWriting(const std::string& nativePath)
{
    if (nativePath.empty())
        return nullptr;
    return std::fopen(nativePath.c_str(), "wbe");
}

bool makeDirectory(const std::string& nativePath)
{
    if (nativePath.empty())
        return true;
    if (::mkdir(nativePath.c_str(), 0777) == 0)
        return false;
    struct stat st;
    // An existing entry is accepted only if it is a directory or a link to one. errno is tested
    // first because stat may change it.
    return !(errno == EEXIST && ::stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool deleteFile(const std::string& nativePath)
{
    return nativePath.empty() || ::unlink(nativePath.c_str()) != 0;
}

bool getModificationTime(const std::string& nativePath, int64_t& seconds)
{
    // Opened rather than only examined, so that the case matching and the refusal of directories
    // apply here too. seconds is left alone on failure.
    std::FILE* file = openFileForReading(nativePath);
    if (!file)
        return true;
    struct stat st;
    bool failed = ::fstat(::fileno(file), &st) != 0;
    std::fclose(file);
    if (!failed)
        seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    return failed;
}

std::tm toLocalTime(int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&time, &local);
    return local;
}

bool replaceFileAtomically(const std::string& nativePath, const void* data, size_t size)
{
    if (nativePath.empty() || nativePath.back() == '/')
        return true;
    const size_t slash = nativePath.rfind('/');
    // Keeps its trailing slash, so names can simply be appended: "a/b.cfg" splits into "a/" and
    // "b.cfg".
    const std::string directory = slash == std::string::npos ? "" : nativePath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);

    removeStaleTemporaries(directory, name);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = directory + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                    std::to_string(temporaryCounter.fetch_add(1));
        // O_EXCL refuses a name already in use, perhaps left under a reused pid; the next attempt
        // then takes a new number. Any other error ends the attempts at once.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return true;
    }
    if (fd < 0)
        return true;
    // A replaced file keeps who may read it.
    struct stat target;
    // fchmod is not subject to the umask, so the old mode is carried over in full. A new target
    // keeps the mode from the open above.
    if (::stat(nativePath.c_str(), &target) == 0)
        ::fchmod(fd, target.st_mode & 07777);

    // The data must be on the disk before the rename, or a crash could leave the new name with
    // incomplete content. The close stands first in its expression so that it runs even after a
    // failure.
    bool failed = !writeAll(fd, data, size) || ::fsync(fd) != 0;
    failed = ::close(fd) != 0 || failed;
    if (!failed)
        failed = ::rename(temporary.c_str(), nativePath.c_str()) != 0;
    if (failed) {
        ::unlink(temporary.c_str());
        return true;
    }
    // The rename itself lasts only once the directory is on the disk.
    int dirFd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    // Failing to flush the directory is not reported, since the target has already been replaced.
    return false;
}

bool changeCurrentDirectory(const std::string& nativePath)
{
    return nativePath.empty() || ::chdir(nativePath.c_str()) != 0;
}

} // namespace tolvane
