/*
 * Sends finger events through a fake desktop and reads the recognised gestures as key edges. A
 * finger message goes through the window procedure to CTolvaneTouch; a later frame updates the
 * touch object and then CInput, whose down and up edges the tests compare. Time moves only through
 * the manual clock, so hold and flick durations are exact. In the gesture table no frame runs
 * between finger events, so a whole gesture is over before its key plays back, down in one frame
 * and up in the next.
 */
#include "FakeDesktop.h"
#include "shell/CGameWindow.h"
#include "shell/CInput.h"
#include "shell/CTolvaneTouch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

// A touch screen over a game window; fingers arrive as WM_TOUCH messages.
struct TouchDesk : FakeDesktop {
    TouchDesk()
    {
        // Must precede the CTolvaneTouch below, which does not register when it is built without a
        // touch screen.
        system.setTouchScreen(true);
        // ASSERT macros cannot be used in a constructor, so a failed create is recorded and the
        // setup goes on.
        EXPECT_FALSE(window.create(0, 0, 800, 600, nullptr, "Tolvane", "t", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
        system.setFocus(window.getHwnd());
        input = std::make_unique<CInput>(window.getHwnd());
        touch = std::make_unique<CTolvaneTouch>(&window);
    }
    ~TouchDesk()
    {
        // The touch object holds a pointer to the window, so it is released while that window is
        // still alive.
        touch.reset();
        input.reset();
    }
    void finger(int id, uint32_t flags, int x, int y)
    {
        // Pixels become hundredths of a pixel, as touch messages carry them: 130 is sent as 13000.
        // The loop then handles the message at once, without running a frame or moving the clock.
        system.queueTouch(window.getHwnd(), {{x * 100, y * 100, id, flags}});
        PlatformMessage m;
        while (system.peekMessage(m))
            CWindow::windowProc(m);
    }
    // One frame: the touch step, then the input, as the core runs them.
    void frame()
    {
        clock.advance(16);
        // Touch runs first so that the keys it sets can be seen as edges by the input update of
        // the same frame.
        touch->update();
        input->update(clock.now());
    }
    // Which gesture keys went down (d) or up (r) in each of n frames.
    std::string keys(int n)
    {
        // Each frame adds its edges, or "-" if there are none, and then a space. Pressed, released
        // and idle therefore reads "d138 r138 - ", trailing space included.
        std::string out;
        for (int i = 0; i < n; ++i) {
            frame();
            std::string f;
            for (int key : {138, 139, 140, 143, 151, 152, 153, 154}) {
                if (input->isDownEdge(key))
                    f += "d" + std::to_string(key);
                if (input->isUpEdge(key))
                    f += "r" + std::to_string(key);
            }
            out += (f.empty() ? "-" : f) + " ";
        }
        return out;
    }
    CGameWindow window;
    std::unique_ptr<CInput> input;
    std::unique_ptr<CTolvaneTouch> touch;
};

TEST(Touch, RegistersOnlyWithATouchScreenAndAWindow)
{
    FakeDesktop desk;
    CGameWindow window;
    ASSERT_FALSE(window.create(0, 0, 64, 64, nullptr, "Tolvane", "t", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
    // Built while the desktop still has no touch screen. The next two objects separate the
    // conditions: a screen without a window is not enough, both together are.
    CTolvaneTouch without(&window);
    EXPECT_FALSE(without.isRegistered());
    desk.system.setTouchScreen(true);
    CTolvaneTouch noWindow(nullptr);
    EXPECT_FALSE(noWindow.isRegistered());
    CTolvaneTouch with(&window);
    EXPECT_TRUE(with.isRegistered());
    // Starts at 0, so the value expected below must have been written by the handling of the
    // query.
    intptr_t result = 0;
    EXPECT_FALSE(window.dispatchMessage(window.getHwnd(), WM_TABLET_QUERYSYSTEMGESTURESTATUS, 0, 0, result));
    EXPECT_EQ(result, 0x01198311);
}

TEST(Touch, ATapDecidesOnReleaseAndCountsAsTheLeftButton)
{
    TouchDesk d;
    d.finger(7, TOUCHEVENTF_DOWN, 100, 200);
    d.frame();
    // The key goes down while the finger still rests on the screen; the decision waits for the
    // release.
    EXPECT_TRUE(d.input->isDownEdge(138));
    EXPECT_EQ(d.input->getMousePoint().getX(), 100.0f);
    EXPECT_EQ(d.touch->getPoint().getY(), 200);
    d.finger(7, TOUCHEVENTF_UP, 100, 200);
    d.frame();
    EXPECT_TRUE(d.input->isDecide(138));
    d.frame();
    d.frame();
    EXPECT_EQ(d.input->getMousePoint().getX(), -1.0f) << "the touch point is gone once its keys played back";
}

TEST(Touch, Gestures)
{
    struct Step {
        // Waits add up over a case: the right flick takes 100 + 100 + 100 = 300 ms.
        uint32_t wait; // ms before the finger event
        int id;
        uint32_t flags;
        int x, y;
    };
    struct Case {
        const char* name;
        bool hold;
        std::vector<Step> steps;
        int frames;
        std::string keys;
    };
    // The cases bracket the limits without fixing them. Moving 60 pixels in 300 ms is a flick, 40
    // pixels is too short, and 100 pixels over 600 ms is too slow; the last two fall back to the
    // one-finger key 138. A second finger counts after 100 ms but not after 600. Two and three
    // fingers give 139 and 140.
    const Case cases[] = {
        {"one finger", false, {{0, 1, TOUCHEVENTF_DOWN, 10, 10}, {0, 1, TOUCHEVENTF_UP, 10, 10}}, 3,
         "d138 r138 - "},
        {"flick right", false,
         {{0, 1, TOUCHEVENTF_DOWN, 100, 100}, {100, 1, TOUCHEVENTF_MOVE, 130, 102}, {100, 1, TOUCHEVENTF_MOVE, 160, 104},
          {100, 1, TOUCHEVENTF_UP, 160, 104}},
         3, "d152 r152 - "},
        {"flick up", false,
         {{0, 1, TOUCHEVENTF_DOWN, 100, 300}, {50, 1, TOUCHEVENTF_MOVE, 101, 250}, {50, 1, TOUCHEVENTF_MOVE, 102, 200},
          {0, 1, TOUCHEVENTF_UP, 0, 0}},
         3, "d151 r151 - "},
        {"too slow for a flick", false,
         {{0, 1, TOUCHEVENTF_DOWN, 100, 100}, {0, 1, TOUCHEVENTF_MOVE, 200, 100}, {600, 1, TOUCHEVENTF_UP, 200, 100}},
         3, "d138 r138 - "},
        {"too short for a flick", false,
         {{0, 1, TOUCHEVENTF_DOWN, 100, 100}, {0, 1, TOUCHEVENTF_MOVE, 140, 100}, {0, 1, TOUCHEVENTF_UP, 140, 100}},
         3, "d138 r138 - "},
        {"two fingers", false,
         {{0, 1, TOUCHEVENTF_DOWN, 10, 10}, {100, 2, TOUCHEVENTF_DOWN, 50, 50}, {0, 1, TOUCHEVENTF_UP, 10, 10},
          {0, 2, TOUCHEVENTF_UP, 50, 50}},
         3, "d139 r139 - "},
        {"three fingers", false,
         {{0, 1, TOUCHEVENTF_DOWN, 10, 10}, {0, 2, TOUCHEVENTF_DOWN, 50, 50}, {0, 3, TOUCHEVENTF_DOWN, 90, 90},
          {0, 1, TOUCHEVENTF_UP, 0, 0}, {0, 2, TOUCHEVENTF_UP, 0, 0}, {0, 3, TOUCHEVENTF_UP, 0, 0}},
         3, "d140 r140 - "},
        {"a late second finger is not counted", false,
         {{0, 1, TOUCHEVENTF_DOWN, 10, 10}, {600, 2, TOUCHEVENTF_DOWN, 50, 50}, {0, 2, TOUCHEVENTF_UP, 50, 50},
          {0, 1, TOUCHEVENTF_UP, 10, 10}},
         3, "d138 r138 - "},
        {"moves of unknown fingers are ignored", false,
         {{0, 5, TOUCHEVENTF_MOVE, 10, 10}, {0, 5, TOUCHEVENTF_UP, 10, 10}}, 2, "- - "},
    };
    for (const Case& c : cases) {
        // A new desk for each case keeps fingers, key states and clock time from carrying over.
        TouchDesk d;
        d.touch->setUseTouchHold(c.hold);
        for (const Step& s : c.steps) {
            d.clock.advance(s.wait);
            d.finger(s.id, s.flags, s.x, s.y);
        }
        EXPECT_EQ(d.keys(c.frames), c.keys) << c.name;
    }
}

TEST(Touch, HoldingStillTapsTheHoldKeyAndReleasesNothing)
{
    TouchDesk d;
    d.touch->setUseTouchHold(true);
    d.finger(1, TOUCHEVENTF_DOWN, 100, 100);
    // A drift of 5 and 4 pixels still counts as holding still.
    d.finger(1, TOUCHEVENTF_MOVE, 105, 96);
    EXPECT_EQ(d.keys(1), "d138 ");
    d.clock.advance(1000);
    // There is no r138 in the result: the hold drops key 138 without an up edge, so it cannot pass
    // for a finished tap. Lifting the finger later adds nothing either.
    EXPECT_EQ(d.keys(4), "d143 r143 - - ") << "138 cleared, 143 tapped once";
    d.finger(1, TOUCHEVENTF_UP, 105, 96);
    EXPECT_EQ(d.keys(2), "- - ");
}

TEST(Touch, AFingerThatSlidAwayIsNotHeld)
{
    TouchDesk d;
    d.touch->setUseTouchHold(true);
    d.finger(1, TOUCHEVENTF_DOWN, 100, 100);
    // The only earlier position is the first one; where it rests now is far.
    d.finger(1, TOUCHEVENTF_MOVE, 300, 100);
    // The result is ignored; this frame only lets the touch step see the resting finger before the
    // long wait.
    d.keys(1);
    d.clock.advance(1500);
    EXPECT_EQ(d.keys(2), "- - ");
}

TEST(Touch, MultiTouchLimitIgnoresFurtherFingersEntirely)
{
    TouchDesk d;
    d.touch->setUseMultiTouch(1);
    d.finger(1, TOUCHEVENTF_DOWN, 10, 10);
    d.finger(2, TOUCHEVENTF_DOWN, 50, 50);
    // The second finger is refused when it lands, so its release must not lower the count. The
    // gesture stays a one-finger tap, 138 and not 139.
    EXPECT_EQ(d.touch->getTouchCount(), 1);
    d.finger(2, TOUCHEVENTF_UP, 50, 50);
    EXPECT_EQ(d.touch->getTouchCount(), 1);
    d.finger(1, TOUCHEVENTF_UP, 10, 10);
    EXPECT_EQ(d.keys(2), "d138 r138 ");
}

TEST(Touch, SuppressedWhileTheDialogIsOpen)
{
    TouchDesk d;
    d.touch->setSuppressed(true);
    // Suppression is already on when the finger lands, and the complete tap leaves no key behind.
    d.finger(1, TOUCHEVENTF_DOWN, 10, 10);
    d.finger(1, TOUCHEVENTF_UP, 10, 10);
    EXPECT_EQ(d.keys(2), "- - ");
}

TEST(Touch, ReleaseAllEndsEveryTouch)
{
    TouchDesk d;
    d.finger(1, TOUCHEVENTF_DOWN, 10, 10);
    d.finger(2, TOUCHEVENTF_DOWN, 20, 20);
    // Works like lifting both fingers: the count drops to 0 at once, yet the two-finger key 139
    // still plays its down and up over the next two frames.
    d.touch->releaseAll();
    EXPECT_EQ(d.touch->getTouchCount(), 0);
    EXPECT_EQ(d.keys(2), "d139 r139 ");
}

} // namespace
