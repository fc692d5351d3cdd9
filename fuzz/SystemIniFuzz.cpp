// "system.ini" read from a pack as start-up reads it: the input is the root
// archive, index and members alike, and the settings are applied from
// whatever member of that name it holds, at whatever size it states.
#include "foundation/CDynamicVariables.h"
#include "foundation/PackRegistry.h"
#include "platform/FileSystem.h"
#include "shell/EngineSettings.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace tolvane;

namespace {

int volumeDescriptor()
{
    static const int fd = ::memfd_create("tolvane-system-ini-fuzz", MFD_CLOEXEC);
    return fd;
}

// The loose-file step must find no "system.ini" beside the fuzzer: the run
// happens in an empty folder of its own, removed at the end.
std::string g_folder;

void leaveFolder()
{
    if (!g_folder.empty())
        ::rmdir(g_folder.c_str());
}

bool enterEmptyFolder()
{
    char pattern[] = "/tmp/tolvane-system-ini-fuzz-XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    g_folder = pattern;
    std::atexit(leaveFolder);
    return !changeCurrentDirectory(g_folder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool entered = enterEmptyFolder();
    const int fd = volumeDescriptor();
    if (!entered || fd < 0 || ::ftruncate(fd, 0) != 0)
        return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0)
            return 0;
        done += size_t(n);
    }
    clearPackCache();
    setRootArchivePath("/proc/self/fd/" + std::to_string(fd));
    readSystemIni();
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    (void)settings.getInt("ini.Width");
    (void)settings.getString("ini.Boot");
    CDynamicVariables::destroyInstance();
    return 0;
}
