#pragma once

// A Python script run as a child process while the test keeps polling its
// own server on this thread: its standard output is collected by a reader
// thread; the test asks whether it has ended. Killed and reaped when the
// object goes, so no child outlives the test.

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nettest {

class PythonClient {
public:
    // Without python, the first argument is the program itself.
    explicit PythonClient(std::vector<std::string> args, bool python = true)
    {
        if (python)
            args.insert(args.begin(), "/usr/bin/python3");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_reader = std::thread([this, fd = fds[0]] {
            char buffer[512];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(m_mutex);
                m_output.append(buffer, static_cast<size_t>(n));
            }
            close(fd);
        });
    }

    ~PythonClient()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
    }

    PythonClient(const PythonClient&) = delete;
    PythonClient& operator=(const PythonClient&) = delete;

    // True once the child has exited (its output is then complete).
    bool finished()
    {
        if (m_pid <= 0)
            return true;
        if (waitpid(m_pid, nullptr, WNOHANG) != m_pid)
            return false;
        m_pid = -1;
        if (m_reader.joinable())
            m_reader.join();
        return true;
    }

    std::string output()
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }

private:
    pid_t m_pid = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::string m_output;
};

} // namespace nettest
