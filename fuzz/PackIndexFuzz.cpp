// The pack volume reader over arbitrary bytes: the header and its appended
// form, every index version, and whole reads of the members the index
// names, wherever their offsets point and whatever sizes they state.
#include "foundation/CPackFile.h"
#include "foundation/PackRegistry.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace tolvane;

namespace {

// The volume lives in an anonymous memory file, opened by its /proc path
// like any file, so nothing is left on the disk however the run ends.
int volumeDescriptor()
{
    static const int fd = ::memfd_create("tolvane-pack-index-fuzz", MFD_CLOEXEC);
    return fd;
}

// Members are opened by name, which tries a loose file first: only names
// that cannot reach outside the current folder are opened.
bool isPlainName(const std::string& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0' || c == ':')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = volumeDescriptor();
    if (fd < 0 || ::ftruncate(fd, 0) != 0)
        return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0)
            return 0;
        done += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    clearPackCache();
    setRootArchivePath(path);
    CPackFile file;
    std::shared_ptr<CPackFile::CPackFileInfo> info;
    file.openArchive(info, path, true);
    if (!info)
        return 0;

    int opened = 0;
    char buffer[8];
    std::string whole;
    for (const auto& [name, entry] : info->members) {
        if (opened == 8)
            break;
        if (!isPlainName(name) || file.open(name))
            continue;
        ++opened;
        // Read whole as the engine's readers do, by the member's stated
        // size: nothing caps it but the check against the volume.
        file.readWhole(whole);
        file.seek(-3, 2);
        file.read(buffer, 7);
        file.seek(5, 1);
        file.tell();
        (void)entry;
    }
    file.close();
    return 0;
}
