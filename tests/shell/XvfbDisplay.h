#pragma once

// A display server of its own for a test: Xvfb on a display number it
// picks itself, with a window manager, started in SetUp and stopped in
// TearDown.

#include "tests/platform/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>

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

// A display server of its own, with a window manager, for as long as the
// test runs.
class XvfbDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (runTool({"sh", "-c", "command -v Xvfb >/dev/null && command -v xdotool >/dev/null"}) != 0)
            GTEST_SKIP() << "Xvfb or xdotool missing";
        ASSERT_FALSE(m_xserver.start()) << m_xserver.problem();
        display = m_xserver.display();
        m_xserver.use();
        m_manager = spawn({"openbox"}, true);
        ASSERT_GT(m_manager, 0) << "openbox could not be started";
        // The manager names its check window on the root once it manages
        // the screen; windows made before that are mapped without it.
        bool managing = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!managing && std::chrono::steady_clock::now() < deadline) {
            managing =
                runTool({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"}) == 0;
            if (!managing && waitpid(m_manager, nullptr, WNOHANG) == m_manager) {
                m_manager = -1;
                break;
            }
            if (!managing)
                usleep(20000);
        }
        ASSERT_TRUE(managing) << "openbox did not take the screen";
        // The check window comes before the manager takes new windows: one
        // mapped in between is never shown (and SDL waits for it for ever).
        // Probe windows are mapped, a new one every few seconds, until the
        // manager frames one.
        bool framing = false;
        while (!framing && std::chrono::steady_clock::now() < deadline) {
            pid_t probe = spawn({"xlogo", "-geometry", "8x8+0+0"}, true);
            const auto retry = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!framing && std::chrono::steady_clock::now() < retry) {
                framing = runTool({"sh", "-c", "xprop -name xlogo _NET_FRAME_EXTENTS 2>/dev/null | grep -q ="}) == 0;
                if (!framing)
                    usleep(20000);
            }
            stop(probe);
        }
        ASSERT_TRUE(framing) << "openbox frames no window";
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    void TearDown() override
    {
        stop(m_manager);
        m_manager = -1;
        m_xserver.stop();
    }
    std::string display;
    XvfbServer m_xserver;
    pid_t m_manager = -1;
};

} // namespace xvfbtest
