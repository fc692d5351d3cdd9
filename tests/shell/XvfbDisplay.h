#pragma once

// A display server of its own for a test: Xvfb on a free display number
// with a window manager, started in SetUp and stopped in TearDown.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace xvfbtest {

// quiet: the child's output goes nowhere (a server must not hold the
// test's output open after it).
inline pid_t spawn(const std::vector<std::string>& args, bool quiet = false)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

inline int runTool(const std::vector<std::string>& args)
{
    pid_t pid = spawn(args);
    if (pid < 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void stop(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// A display server of its own on a free display number, with a window
// manager, for as long as the test runs.
class XvfbDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (runTool({"sh", "-c", "command -v Xvfb >/dev/null && command -v xdotool >/dev/null"}) != 0)
            GTEST_SKIP() << "Xvfb or xdotool missing";
        for (int n = 90 + static_cast<int>(getpid() % 100); n < 400; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (access(lock.c_str(), F_OK) == 0)
                continue;
            display = ":" + std::to_string(n);
            m_server = spawn({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, true);
            setenv("DISPLAY", display.c_str(), 1);
            bool up = false;
            for (int i = 0; i < 100 && !up; ++i) {
                usleep(50000);
                up = runTool({"sh", "-c", "xdpyinfo >/dev/null 2>&1"}) == 0;
            }
            if (up)
                break;
            stop(m_server);
            m_server = -1;
        }
        ASSERT_GT(m_server, 0) << "no display server started";
        m_manager = spawn({"openbox"}, true);
        usleep(300000);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    void TearDown() override
    {
        stop(m_manager);
        stop(m_server);
    }
    std::string display;
    pid_t m_server = -1;
    pid_t m_manager = -1;
};

} // namespace xvfbtest
