// The pack volume reader over arbitrary bytes: the header and its appended
// form, every index version, and reads of the members the index names,
// wherever their offsets point.
#include "foundation/CPackFile.h"
#include "foundation/PackRegistry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace tolvane;

namespace {

const std::string& volumePath()
{
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        std::string p = std::string(folder && *folder ? folder : "/tmp") + "/tolvane-pack-index-fuzz-" +
                        std::to_string(::getpid()) + ".pfs";
        std::atexit([] { std::remove(volumePath().c_str()); });
        return p;
    }();
    return path;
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
    const std::string& path = volumePath();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, out);
    std::fclose(out);

    clearPackCache();
    setRootArchivePath(path);
    CPackFile file;
    std::shared_ptr<CPackFile::CPackFileInfo> info;
    file.openArchive(info, path, true);
    if (!info)
        return 0;

    int opened = 0;
    char buffer[4096];
    for (const auto& [name, entry] : info->members) {
        if (opened == 8)
            break;
        if (!isPlainName(name) || file.open(name))
            continue;
        ++opened;
        // Reads stop at the member's end or the file's, whichever is first.
        size_t total = 0;
        while (size_t n = file.read(buffer, sizeof buffer))
            total += n;
        file.seek(-3, 2);
        file.read(buffer, 7);
        file.seek(5, 1);
        file.tell();
        (void)total;
        (void)entry;
    }
    file.close();
    return 0;
}
