/*
 * Drives a game window on a real X server, with key strokes, clicks and wheel turns sent by
 * xdotool from outside. Each step runs the tool, then calls pump, which hands the queued messages
 * to windowProc, updates CInput and collects the messages in seen for the checks. The fixture
 * supplies the display and window manager, which have to be up before SDL video starts. The window
 * system and the window live in an inner block, so they are gone before the runtime stops.
 */
#include "platform/CSdlRuntime.h"
#include "platform/CSdlWindowSystem.h"
#include "shell/CGameWindow.h"
#include "shell/CInput.h"
#include "tests/shell/GlLeakSuppressions.h"
#include "tests/shell/XvfbDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvane;
using namespace xvfbtest;

namespace {

// Pumps the window's messages for a while, polling the input every frame.
void pump(CSdlWindowSystem& system, CInput& input, uint32_t& now, int frames, std::vector<PlatformMessage>* seen,
          const std::function<void()>& eachFrame = {})
{
    for (int i = 0; i < frames; ++i) {
        PlatformMessage m;
        // The queue is emptied before the input is polled, and a message is noted before
        // windowProc handles it.
        while (system.peekMessage(m)) {
            if (seen)
                seen->push_back(m);
            CWindow::windowProc(m);
        }
        // The input's clock is simulated: 16 per frame, carried on from pump to pump through the
        // reference. The real delay below gives the server time to deliver.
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
    // Counts messages, not distance: one message carrying two notches at once would match neither
    // delta.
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
        // The process id keeps the title apart from those of other runs, as xdotool finds the
        // window by name.
        std::string title = "tolvane-xvfb-" + std::to_string(getpid());
        ASSERT_FALSE(window.create(CWindow::CENTERED, CWindow::CENTERED, 320, 240, nullptr, "Tolvane", title,
                                   WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
        CInput input(window.getHwnd());
        uint32_t now = 1000;
        std::vector<PlatformMessage> seen;
        pump(system, input, now, 20, &seen);
        // Not an id but shell text that sh expands anew in each command below.
        std::string id = "$(xdotool search --sync --name " + title + " | head -1)";
        ASSERT_EQ(runTool({"sh", "-c", "xdotool windowactivate --sync " + id}), 0);
        pump(system, input, now, 10, &seen);
        EXPECT_EQ(system.getFocusWindow(), window.getHwnd());

        // A key held down for a while: pressed, held, then released.
        std::string states;
        auto record = [&] {
            // The edge is asked about before the held state, so the first frame of a press gives d
            // and not h. 65 is the virtual key of A.
            states += input.isDownEdge(65) ? "d" : input.isUpEdge(65) ? "r" : input.isDown(65) ? "h" : "";
        };
        ASSERT_EQ(runTool({"sh", "-c", "xdotool keydown --window " + id + " a"}), 0);
        pump(system, input, now, 10, &seen, record);
        ASSERT_EQ(runTool({"sh", "-c", "xdotool keyup --window " + id + " a"}), 0);
        pump(system, input, now, 10, &seen, record);
        // How many frames fall into the hold depends on timing, so just the start and the end are
        // compared.
        EXPECT_EQ(states.substr(0, 2), "dh");
        EXPECT_EQ(states.back(), 'r');
        EXPECT_TRUE(has(seen, WM_KEYDOWN, 65));
        EXPECT_TRUE(has(seen, WM_KEYUP, 65));

        // A left click inside the client, seen by the polling and as messages.
        bool clicked = false;
        ASSERT_EQ(runTool({"sh", "-c", "xdotool mousemove --window " + id + " 100 80 mousedown 1"}), 0);
        // Latched, since one frame with the button down is enough.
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
        // The manager is another process: its answer is awaited, not timed.
        bool closed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!closed && std::chrono::steady_clock::now() < deadline) {
            pump(system, input, now, 1, &seen);
            // Handling WM_CLOSE may already destroy the window, so WM_DESTROY counts as well.
            closed = has(seen, WM_CLOSE, 0) || has(seen, WM_DESTROY, 0);
        }
        EXPECT_TRUE(closed);
        window.destroy();
        // Cleared while system still exists, so that the current pointer does not outlive it.
        IWindowSystem::setCurrent(nullptr);
    }
    CSdlRuntime::stop(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS);
}

} // namespace
