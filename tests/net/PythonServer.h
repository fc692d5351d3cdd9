#pragma once

// A test server in Python (tests/net/http_test_server.py by default) run as
// a child process on 127.0.0.1: started by the test, ready once it printed
// its port, killed and reaped when the object goes. Every wait is bounded.

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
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

class PythonServer {
public:
    // Quiet: the server's own log (on its standard error) goes nowhere.
    explicit PythonServer(std::vector<std::string> args = {}, bool quiet = false)
    {
        if (args.empty())
            args.push_back(TOLVANE_SOURCE_DIR "/tests/net/http_test_server.py");
        // Debian's python3, which has h11.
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
        if (quiet)
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_reader = std::thread([this, fd = fds[0]] {
            char buffer[256];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(m_mutex);
                m_output.append(buffer, static_cast<size_t>(n));
                m_changed.notify_all();
            }
            close(fd);
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            size_t at = m_output.find("port ");
            return at != std::string::npos && m_output.find('\n', at) != std::string::npos;
        });
        size_t at = m_output.find("port ");
        if (at != std::string::npos)
            m_port = std::atoi(m_output.c_str() + at + 5);
    }

    ~PythonServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
    }

    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    // 0 when the server did not come up.
    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
};

} // namespace nettest
