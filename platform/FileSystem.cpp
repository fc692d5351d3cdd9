#include "platform/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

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

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of directory whose name equals name but for ASCII case.
std::string matchInDirectory(const std::string& directory, std::string_view name)
{
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir)
        return "";
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view candidate = entry->d_name;
        if (equalsIgnoringAsciiCase(candidate, name) && (best.empty() || candidate < best))
            best = candidate;
    }
    ::closedir(dir);
    return best;
}

bool isDirectory(std::FILE* file)
{
    struct stat st;
    return ::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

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

std::atomic<unsigned> temporaryCounter{0};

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
    std::string current = nativePath[0] == '/' ? "/" : "";
    size_t pos = 0;
    while (pos < nativePath.size()) {
        size_t end = nativePath.find('/', pos);
        if (end == std::string::npos)
            end = nativePath.size();
        std::string_view component(nativePath.data() + pos, end - pos);
        pos = end + 1;
        if (component.empty())
            continue;
        std::string candidate = joinComponent(current, component);
        if (component == "." || component == ".." || exists(candidate)) {
            current = std::move(candidate);
            continue;
        }
        std::string match = matchInDirectory(current, component);
        if (match.empty())
            return "";
        current = joinComponent(current, match);
    }
    return current;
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
    return !(errno == EEXIST && ::stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool deleteFile(const std::string& nativePath)
{
    return nativePath.empty() || ::unlink(nativePath.c_str()) != 0;
}

bool getModificationTime(const std::string& nativePath, int64_t& seconds)
{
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
    const std::string directory = slash == std::string::npos ? "" : nativePath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = directory + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                    std::to_string(temporaryCounter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return true;
    }
    if (fd < 0)
        return true;
    // A replaced file keeps who may read it.
    struct stat target;
    if (::stat(nativePath.c_str(), &target) == 0)
        ::fchmod(fd, target.st_mode & 07777);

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
    return false;
}

bool changeCurrentDirectory(const std::string& nativePath)
{
    return nativePath.empty() || ::chdir(nativePath.c_str()) != 0;
}

} // namespace tolvane
