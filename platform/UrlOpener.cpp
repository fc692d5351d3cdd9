/*
 * Starts xdg-open with one argument and returns at once, while a detached thread collects the
 * child.
 */
#include "platform/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace tolvane {

bool openUrl(const std::string& url)
{
    // The argument is passed as a C string, so an embedded NUL would cut it short.
    if (url.empty() || url[0] == '-' || url.find('\0') != std::string::npos)
        return true;
    std::string program = "xdg-open";
    // Local copies supply the non-const char pointers argv needs.
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return true;
    // Reaped in the background: the game does not wait for the browser.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return false;
}

} // namespace tolvane
