#include "platform/CSdlRuntime.h"
#include "platform/CSdlWindowSystem.h"
#include "shell/CGameWindow.h"
#include "shell/CInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tolvane;

// The X11 driver's session-bus connection keeps a buffer until exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

// quiet: the child's output goes nowhere (a server must not hold the
// test's output open after it).
pid_t spawn(const std::vector<std::string>& args, bool quiet = false)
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

int runTool(const std::vector<std::string>& args)
{
    pid_t pid = spawn(args);
    if (pid < 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop(pid_t pid)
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

// Pumps the window's messages for a while, polling the input every frame.
void pump(CSdlWindowSystem& system, CInput& input, uint32_t& now, int frames, std::vector<PlatformMessage>* seen,
          const std::function<void()>& eachFrame = {})
{
    for (int i = 0; i < frames; ++i) {
        PlatformMessage m;
        while (system.peekMessage(m)) {
            if (seen)
                seen->push_back(m);
            CWindow::windowProc(m);
        }
        now += 16;
        input.update(now);
        if (eachFrame)
            eachFrame();
        SDL_Delay(10);
    }
}

bool has(const std::vector<PlatformMessage>& seen, uint32_t code, uintptr_t wParam)
{
    for (const PlatformMessage& m : seen)
        if (m.code == code && m.wParam == wParam)
            return true;
    return false;
}

int wheelNotches(const std::vector<PlatformMessage>& seen, int delta)
{
    int n = 0;
    for (const PlatformMessage& m : seen)
        if (m.code == WM_MOUSEWHEEL && hiWord(m.wParam) == delta)
            ++n;
    return n;
}

TEST_F(XvfbDisplay, ARealWindowSeesKeysClicksAndTheWheel)
{
    ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS)) << CSdlRuntime::lastError();
    ASSERT_EQ(CSdlRuntime::videoDriver(), "x11");
    {
        CSdlWindowSystem system;
        IWindowSystem::setCurrent(&system);
        CGameWindow window;
        std::string title = "tolvane-xvfb-" + std::to_string(getpid());
        ASSERT_FALSE(window.create(CWindow::CENTERED, CWindow::CENTERED, 320, 240, nullptr, "Tolvane", title,
                                   WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
        CInput input(window.getHwnd());
        uint32_t now = 1000;
        std::vector<PlatformMessage> seen;
        pump(system, input, now, 20, &seen);
        std::string id = "$(xdotool search --sync --name " + title + " | head -1)";
        ASSERT_EQ(runTool({"sh", "-c", "xdotool windowactivate --sync " + id}), 0);
        pump(system, input, now, 10, &seen);
        EXPECT_EQ(system.getFocusWindow(), window.getHwnd());

        // A key held down for a while: pressed, held, then released.
        std::string states;
        auto record = [&] {
            states += input.isDownEdge(65) ? "d" : input.isUpEdge(65) ? "r" : input.isDown(65) ? "h" : "";
        };
        ASSERT_EQ(runTool({"sh", "-c", "xdotool keydown --window " + id + " a"}), 0);
        pump(system, input, now, 10, &seen, record);
        ASSERT_EQ(runTool({"sh", "-c", "xdotool keyup --window " + id + " a"}), 0);
        pump(system, input, now, 10, &seen, record);
        EXPECT_EQ(states.substr(0, 2), "dh");
        EXPECT_EQ(states.back(), 'r');
        EXPECT_TRUE(has(seen, WM_KEYDOWN, 65));
        EXPECT_TRUE(has(seen, WM_KEYUP, 65));

        // A left click inside the client, seen by the polling and as messages.
        bool clicked = false;
        ASSERT_EQ(runTool({"sh", "-c", "xdotool mousemove --window " + id + " 100 80 mousedown 1"}), 0);
        pump(system, input, now, 10, &seen, [&] { clicked = clicked || input.isDown(1); });
        ASSERT_EQ(runTool({"sh", "-c", "xdotool mouseup 1"}), 0);
        pump(system, input, now, 10, &seen);
        EXPECT_TRUE(clicked);
        EXPECT_TRUE(has(seen, WM_LBUTTONDOWN, 0));
        EXPECT_EQ(input.getRawMousePoint().getX(), 100);
        EXPECT_EQ(input.getRawMousePoint().getY(), 80);

        // Wheel: two notches up, one down.
        ASSERT_EQ(runTool({"sh", "-c", "xdotool click --repeat 2 --delay 30 4 && xdotool click 5"}), 0);
        pump(system, input, now, 10, &seen);
        EXPECT_EQ(wheelNotches(seen, WHEEL_DELTA), 2);
        EXPECT_EQ(wheelNotches(seen, -WHEEL_DELTA), 1);

        // The window manager's close button arrives as WM_CLOSE.
        ASSERT_EQ(runTool({"sh", "-c", "xdotool windowactivate --sync " + id + " key alt+F4"}),
                  0);
        bool closed = false;
        for (int i = 0; i < 50 && !closed; ++i) {
            pump(system, input, now, 1, &seen);
            closed = has(seen, WM_CLOSE, 0) || has(seen, WM_DESTROY, 0);
        }
        EXPECT_TRUE(closed);
        window.destroy();
        IWindowSystem::setCurrent(nullptr);
    }
    CSdlRuntime::stop(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS);
}

} // namespace
