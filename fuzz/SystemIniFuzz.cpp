// "system.ini" read from a pack as start-up reads it: the input is the root
// archive, index and members alike, and the settings are applied from
// whatever member of that name it holds, at whatever size it states.
#include "foundation/CDynamicVariables.h"
#include "foundation/PackRegistry.h"
#include "shell/EngineSettings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

using namespace tolvane;

namespace {

// The root archive is a file of a folder of its own below the current one,
// rewritten for every input: the thousand patch names start-up looks for
// are then told missing by kept listings of two quiet folders (those of
// /tmp change too often to be kept). Both go when the run ends.
struct Volume {
    std::string folder;
    std::string path;
    int fd = -1;
};

Volume g_volume;

void removeVolume()
{
    ::close(g_volume.fd);
    ::unlink(g_volume.path.c_str());
    ::rmdir(g_volume.folder.c_str());
}

int volumeDescriptor()
{
    static const int fd = [] {
        char pattern[] = "system-ini-fuzz-XXXXXX";
        if (!::mkdtemp(pattern))
            return -1;
        g_volume.folder = pattern;
        g_volume.path = g_volume.folder + "/root.pfs";
        g_volume.fd = ::open(g_volume.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::atexit(removeVolume);
        return g_volume.fd;
    }();
    return fd;
}

// The loose-file step looks in the current folder first, which must hold
// no "system.ini" of its own (the folder stays: libFuzzer keeps its corpus
// by relative paths).
bool folderIsClean()
{
    if (::access("system.ini", F_OK) != 0)
        return true;
    std::fprintf(stderr, "system_ini_fuzz: a system.ini in the current folder would be read instead\n");
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool clean = folderIsClean();
    const int fd = volumeDescriptor();
    if (!clean || fd < 0 || ::ftruncate(fd, 0) != 0)
        return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0)
            return 0;
        done += size_t(n);
    }
    clearPackCache();
    setRootArchivePath(g_volume.path);
    readSystemIni();
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    (void)settings.getInt("ini.Width");
    (void)settings.getString("ini.Boot");
    CDynamicVariables::destroyInstance();
    return 0;
}
