#pragma once

// An X server of a test's own. Xvfb picks a free display number itself
// (-displayfd) and names it once it accepts connections, so tests started
// side by side never take one number twice, and nothing is guessed from
// lock files or sockets that another test's server may own.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return fail("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copy the server writes to.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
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
        m_display = ":" + number;
        return false;
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_display.clear();
    }

    const std::string& display() const { return m_display; }
    const std::string& problem() const { return m_problem; }
    pid_t pid() const { return m_pid; }

private:
    bool fail(const std::string& why)
    {
        m_problem = why;
        return true;
    }

    pid_t m_pid = -1;
    std::string m_display;
    std::string m_problem;
};

} // namespace xvfbtest
