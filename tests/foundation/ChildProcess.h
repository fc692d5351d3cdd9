#pragma once

// A program run by a test as a child process, its standard output collected
// by a reader thread while the test goes on (polling its own server, say).
// Killed and reaped when the object goes, so no child outlives the test;
// every wait is bounded.

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testproc {

class ChildProcess {
public:
    // The first argument is the program's path. Quiet: its standard error
    // goes nowhere.
    explicit ChildProcess(std::vector<std::string> args, bool quiet = false)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (args.empty() || pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        if (quiet)
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_reader = std::thread([this, fd = fds[0]] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(m_mutex);
                m_output.append(buffer, static_cast<size_t>(n));
                m_changed.notify_all();
            }
            close(fd);
            std::lock_guard lock(m_mutex);
            m_outputEnded = true;
            m_changed.notify_all();
        });
    }

    ~ChildProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // True once the child has exited (its output is then complete).
    bool finished()
    {
        if (m_pid <= 0)
            return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_pid = -1;
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (m_reader.joinable())
            m_reader.join();
        return true;
    }

    // The child's exit code, or -1 when it did not end within the limit or
    // ended by a signal.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!finished()) {
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_exitCode;
    }

    // Waits until the output so far satisfies `ready`; false when it did not
    // within the limit or the output ended first.
    bool waitForOutput(const std::function<bool(const std::string&)>& ready,
                       std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return ready(m_output) || m_outputEnded; });
        return ready(m_output);
    }

    // What the child has printed so far; all of it once finished().
    std::string output()
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    bool m_outputEnded = false;
};

} // namespace testproc
