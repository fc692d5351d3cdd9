/*
 * Cuts a parameter text into words and starts programs directly with posix_spawnp. A launch tries
 * the given arguments first; when that fails and the first one is a regular file, it tries again
 * with xdg-open in front. A child that did start is reaped by a blocking wait, by one immediate
 * poll or by a detached thread, depending on the wait flag and on how soon it ends.
 */
#include "platform/ProcessSpawn.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace tolvane {

std::vector<std::string> splitArguments(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that a quoted empty string still counts: a "" b gives
    // three words, the second one empty.
    bool inWord = false;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Takes the last word, which no blank follows; a quote left open runs to here, blanks
    // included.
    if (inWord)
        words.push_back(word);
    return words;
}

namespace {

int32_t exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 0;
}

bool start(const std::vector<std::string>& arguments, pid_t& pid)
{
    // The pointers borrow the strings' buffers, so arguments must stay unchanged until the spawn
    // call returns.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // posix_spawnp returns an error number instead of -1, so any nonzero result means no child.
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0;
}

bool isRegularFile(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool spawnProcess(const std::vector<std::string>& arguments, bool wait, int32_t& exitCode)
{
    exitCode = 0;
    if (arguments.empty() || arguments[0].empty())
        return true;
    pid_t pid = 0;
    if (start(arguments, pid)) {
        // A document: the opener gets the file and the parameters.
        if (!isRegularFile(arguments[0]))
            return true;
        std::vector<std::string> opener{"xdg-open"};
        opener.insert(opener.end(), arguments.begin(), arguments.end());
        if (start(opener, pid))
            return true;
    }
    int status = 0;
    if (wait) {
        pid_t got;
        do {
            got = waitpid(pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        exitCode = got == pid ? exitCodeOf(status) : 0;
        return false;
    }
    // WNOHANG makes this return 0 at once while the child still runs.
    if (waitpid(pid, &status, WNOHANG) == pid) {
        exitCode = exitCodeOf(status);
        return false;
    }
    exitCode = PROCESS_STILL_ACTIVE;
    // No zombie is left behind by a program nobody waits for.
    std::thread([pid] {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return false;
}

} // namespace tolvane
