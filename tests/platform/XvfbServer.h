#pragma once

// An X server of a test's own. Xvfb picks a free display number itself
// (-displayfd) and names it once it accepts connections, so tests started
// side by side never take one number twice, and nothing is guessed from
// lock files or sockets that another test's server may own. A cookie of its
// own keeps out every client that does not have it: a program that guesses
// display numbers (another checkout's tests, say) cannot take the server
// for its own and put windows or a window manager on it.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace xvfbtest {

class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // Starts the server and waits, at most the given seconds, until it
    // accepts connections; true on failure (problem() says why).
    bool start(const std::string& screen = "1024x768x24", int seconds = 60)
    {
        stop();
        char folder[] = "/tmp/tolvane-xvfb-XXXXXX";
        if (!mkdtemp(folder))
            return fail("no folder for the cookie");
        m_folder = folder;
        m_authority = m_folder + "/Xauthority";
        if (makeCookie() || authorize("0"))
            return fail("no cookie (xauth is needed)");
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return fail("no pipe");
        // Without -noreset the server starts afresh whenever its last client
        // leaves, and a client connecting meanwhile (the window manager
        // while a probe leaves) is turned away.
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-auth", m_authority, "-noreset", "-screen", "0",
                                         screen, "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            // The server ends with the test even when the test dies
            // without its tear-down; the window manager follows it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            int null = open("/dev/null", O_WRONLY);
            // dup2 clears close-on-exec on the copy the server writes to,
            // except onto itself.
            if (fds[1] == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(fds[1], 3);
            dup2(null, 1);
            dup2(null, 2);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            m_pid = -1;
            close(fds[0]);
            return fail("Xvfb could not be started");
        }
        // The number comes as one line once the server is ready; the end of
        // the pipe without it means the server is gone.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            int ready = poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0)
                continue;
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n <= 0)
                break;
            if (c == '\n')
                done = true;
            else
                number += c;
        }
        close(fds[0]);
        if (!done || number.empty()) {
            stop();
            return fail("Xvfb did not name its display");
        }
        // The server takes the cookie whatever number its entry has; the
        // clients look for their display's.
        if (authorize(number)) {
            stop();
            return fail("no cookie for the display");
        }
        m_display = ":" + number;
        return false;
    }

    // The display and its cookie for this process and every program it
    // starts.
    void use() const
    {
        setenv("DISPLAY", m_display.c_str(), 1);
        setenv("XAUTHORITY", m_authority.c_str(), 1);
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_display.clear();
        if (!m_folder.empty()) {
            std::remove(m_authority.c_str());
            rmdir(m_folder.c_str());
        }
        m_folder.clear();
        m_authority.clear();
    }

    const std::string& display() const { return m_display; }
    const std::string& problem() const { return m_problem; }
    pid_t pid() const { return m_pid; }

    const std::string& authority() const { return m_authority; }

private:
    bool makeCookie()
    {
        FILE* random = std::fopen("/dev/urandom", "rb");
        unsigned char bytes[16];
        bool read = random && std::fread(bytes, 1, sizeof bytes, random) == sizeof bytes;
        if (random)
            std::fclose(random);
        if (!read)
            return true;
        static const char digits[] = "0123456789abcdef";
        m_cookie.clear();
        for (unsigned char b : bytes) {
            m_cookie += digits[b >> 4];
            m_cookie += digits[b & 15];
        }
        return false;
    }
    // An entry for the display number in the cookie file; true on failure.
    bool authorize(const std::string& number)
    {
        std::vector<std::string> args = {"xauth", "-q", "-f", m_authority, "add", ":" + number, ".", m_cookie};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int spawned = posix_spawnp(&pid, "xauth", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return true;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return true;
        return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    bool fail(const std::string& why)
    {
        m_problem = why;
        return true;
    }

    pid_t m_pid = -1;
    std::string m_display;
    std::string m_problem;
    std::string m_folder;
    std::string m_authority;
    std::string m_cookie;
};

} // namespace xvfbtest
