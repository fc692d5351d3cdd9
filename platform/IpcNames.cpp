/*
 * Builds POSIX object names from plain names and checks type, owner and mode bits of an existing
 * object.
 */
#include "platform/IpcNames.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

std::string ipcObjectName(const std::string& name)
{
    // Semaphores live in a file named "sem." + name.
    constexpr size_t semPrefix = 4;
    // With a NAME_MAX of 255, 251 bytes pass and 252 are refused.
    if (name.empty() || name.size() + semPrefix > NAME_MAX)
        return "";
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return "";
    return "/" + name;
}

bool isOwnerOnly(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace tolvane
