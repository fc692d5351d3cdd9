/*
 * Checks windows against a faked desktop: the placing of a new window, the renderer it asks for,
 * aspect-corrected dragging, fullscreen and the message loop. The FakeDesktop is built before the
 * windows that use it and goes after them, and its records of calls and requests are what the
 * expectations read. Messages reach a window through windowProc, dispatchMessage or the fake's
 * queue, which CGameApplication's loop empties. Windows share one list whose first entry is the
 * main window. create returns true on failure, so success reads as ASSERT_FALSE.
 */
#include "FakeDesktop.h"
#include "foundation/CDynamicVariables.h"
#include "shell/CGameApplication.h"
#include "shell/CGameWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

constexpr uint32_t STYLE = WS_OVERLAPPEDWINDOW;

// With a frame of 16 x 39, a client of 1920 x 1080 on 1366 x 768 gets 768 - 39 = 729 of height,
// 729 * 16 / 9 = 1296 of width and 1312 outside. A shrunk window is centred by its client size,
// (1366 - 1296) / 2 = 35, while one that fits goes by its outer size, (1280 - 816) / 2 = 232.
TEST(GameWindow, FitsTheDesktopKeepingTheShape)
{
    struct Case {
        int desktopWidth, desktopHeight, width, height;
        const char* created; // the fake's record of the last window made
        int x, y, clientWidth, clientHeight;
    };
    const Case cases[] = {
        // A wide desktop: full available height, centred horizontally.
        {1366, 768, 1920, 1080, "create 1 1312x768+35+0", 35, 0, 1296, 729},
        // Fits: centred on the desktop by the outer size.
        {1280, 1024, 800, 600, "create 1 816x639+232+192", 232, 192, 800, 600},
        // A tall desktop: full available width, centred vertically.
        {800, 1280, 1600, 900, "create 1 800x480+0+419", 0, 419, 784, 441},
    };
    for (const Case& c : cases) {
        FakeDesktop desk;
        desk.system.setDesktopSize(c.desktopWidth, c.desktopHeight);
        CGameWindow window;
        ASSERT_FALSE(window.create(CWindow::CENTERED, CWindow::CENTERED, c.width, c.height, nullptr, "Tolvane", "t",
                                   STYLE, SW_SHOW, nullptr));
        // An empty record has to end the test here, before calls()[0] is read.
        ASSERT_FALSE(desk.system.calls().empty());
        EXPECT_EQ(desk.system.calls()[0], c.created);
        EXPECT_EQ(window.getX(), c.x);
        EXPECT_EQ(window.getY(), c.y);
        EXPECT_EQ(window.getWidth(), c.clientWidth);
        EXPECT_EQ(window.getHeight(), c.clientHeight);
        EXPECT_EQ(window.getStyle(), STYLE | WS_CLIPCHILDREN);
        // The window of the pass before was deleted at its closing brace, so this one is first in
        // the list again.
        EXPECT_EQ(CWindow::getMainWindow(), &window);
    }
    EXPECT_EQ(CWindow::getMainWindow(), nullptr) << "deleted windows leave the list";
}

// The stage tries the GPU renderer in the game window unless the player
// forced the software one.
TEST(GameWindow, AsksForOpenGlUnlessSoftwareIsForced)
{
    struct Case {
        const char* argument; // a command-line switch, or none
        bool forcedBySetting;
        bool openGl;
    };
    // Either the fsr switch or the setting is enough to turn OpenGL off; a switch of another name
    // changes nothing.
    const Case cases[] = {{nullptr, false, true}, {"fsr", false, false}, {nullptr, true, false}, {"other", false, true}};
    for (const Case& c : cases) {
        // Fetched anew in each pass, because the last line of the loop destroys the settings
        // object. Without that a forced case would carry over into the next one.
        CDynamicVariables* settings = CDynamicVariables::getInstance();
        if (c.argument)
            settings->setValue("ApplicationArguments", CDynamicVariables::StringMap{{c.argument, ""}});
        settings->setValue("ini.ForceSoftwareRender", c.forcedBySetting);
        FakeDesktop desk;
        CGameWindow window;
        ASSERT_FALSE(window.create(CWindow::CENTERED, CWindow::CENTERED, 640, 480, nullptr, "Tolvane", "t", STYLE,
                                   SW_SHOW, nullptr));
        auto* made = desk.system.find(window.getHwnd());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->request.openGl, c.openGl) << (c.argument ? c.argument : "-") << " " << c.forcedBySetting;
        window.destroy();
        CDynamicVariables::destroyInstance();
    }
}

TEST(GameWindow, CreationFailures)
{
    FakeDesktop desk;
    CWindow plain;
    // The fake's desktop is 1280 x 1024 unless set otherwise, so a width of 2000 does not fit;
    // CGameWindow would scale it down, CWindow fails.
    EXPECT_TRUE(plain.create(0, 0, 2000, 600, nullptr, "A", "t", STYLE, SW_SHOW, nullptr))
        << "a plain window does not shrink";
    EXPECT_EQ(plain.getHwnd(), nullptr);
    CWindow first;
    CWindow second;
    EXPECT_FALSE(first.create(0, 0, 100, 100, nullptr, "Same", "t", STYLE, SW_SHOW, nullptr));
    // The class name Same is still held by the first window, so the same call succeeds only after
    // first.destroy().
    EXPECT_TRUE(second.create(0, 0, 100, 100, nullptr, "Same", "t", STYLE, SW_SHOW, nullptr))
        << "one class per window";
    first.destroy();
    EXPECT_FALSE(second.create(0, 0, 100, 100, nullptr, "Same", "t", STYLE, SW_SHOW, nullptr))
        << "destroy gives the class back";
    desk.system.setRefuseWindows(true);
    CGameWindow refused;
    EXPECT_TRUE(refused.create(0, 0, 100, 100, nullptr, "R", "t", STYLE, SW_SHOW, nullptr));
    // plain was constructed earlier, but its create failed, so it does not hold the first place.
    EXPECT_EQ(CWindow::getMainWindow(), &first) << "a destroyed window stays first until deleted";
}

// A game window whose proposed sizing rectangles are corrected.
struct SizingDesk : FakeDesktop {
    SizingDesk()
    {
        // A client of 800 x 400 makes the ratio 2, which the drags below have to keep.
        EXPECT_FALSE(window.create(100, 100, 800, 400, nullptr, "Tolvane", "t", STYLE, SW_SHOW, nullptr));
        window.setFixedAspectRatio(true);
    }
    // lParam carries the address of the by-value copy. The window corrects that copy in place, and
    // it is returned, so the caller's rectangle stays as it was.
    PlatformRect size(int edge, PlatformRect proposed)
    {
        intptr_t result = 0;
        window.dispatchMessage(window.getHwnd(), WM_SIZING, static_cast<uintptr_t>(edge),
                               reinterpret_cast<intptr_t>(&proposed), result);
        return proposed;
    }
    CGameWindow window;
};

std::string text(const PlatformRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST(GameWindow, FixedAspectRatioCorrectsTheDraggedRectangle)
{
    // The window's outer rectangle is 100,100,916,539 (client 800 x 400,
    // frame 16 x 39).
    struct Case {
        const char* name;
        int edge;
        PlatformRect proposed;
        const char* corrected;
    };
    // The ratio 2 holds for the client, so the frame comes off before scaling and goes back on
    // after. Right edge: width 916, client 900, height 450, outer 489, bottom 100 + 489 = 589.
    // When one pair of sides has moved, that pair leads; when both have, the width does, as in the
    // top-left case, where the top becomes 539 - 489 = 50. The side opposite the dragged one stays
    // put.
    const Case cases[] = {
        {"right edge: the bottom follows", WMSZ_RIGHT, {100, 100, 1016, 539}, "100,100,1016,589"},
        {"bottom edge: the right follows", WMSZ_BOTTOM, {100, 100, 916, 589}, "100,100,1016,589"},
        {"left edge moves the bottom", WMSZ_LEFT, {0, 100, 916, 539}, "0,100,916,589"},
        {"top-left corner by width moves the top", WMSZ_TOPLEFT, {0, 80, 916, 539}, "0,50,916,539"},
        {"top edge by height moves the right", WMSZ_TOP, {100, 25, 916, 539}, "100,25,1066,539"},
        {"bottom-left by height moves the left", WMSZ_BOTTOMLEFT, {100, 100, 916, 589}, "0,100,916,589"},
    };
    for (const Case& c : cases) {
        // The window remembers whether a drag goes by width or by height, so each case needs a new
        // one.
        SizingDesk desk;
        EXPECT_EQ(text(desk.size(c.edge, c.proposed)), c.corrected) << c.name;
    }
}

// In the second step the height of 489 still leads and pulls the right side back to 1016; by
// width, 1000 outside would have given a bottom of 631. The third step has the window's own top
// and bottom, 100 and 539, which switches the mode back to width.
TEST(GameWindow, ADragKeepsItsModeUntilTheOtherSidesMove)
{
    SizingDesk desk;
    desk.size(WMSZ_BOTTOMRIGHT, {100, 100, 916, 589}); // only the bottom moved: by height
    // Now both pairs differ from the window; the mode stays by height.
    EXPECT_EQ(text(desk.size(WMSZ_BOTTOMRIGHT, {100, 100, 1100, 589})), "100,100,1016,589");
    // The top and bottom stay where the window has them: by width again.
    EXPECT_EQ(text(desk.size(WMSZ_BOTTOMRIGHT, {100, 100, 1016, 539})), "100,100,1016,589");
}

TEST(GameWindow, AspectCorrectionNeedsAFiniteRatio)
{
    FakeDesktop desk;
    // Without a frame the outer and client sizes are equal, so the ratio can be read straight from
    // the rectangles.
    desk.system.setFrameSize(0, 0);
    CGameWindow window;
    // Width 0: the desktop's size, whose real client shape becomes the ratio.
    ASSERT_FALSE(window.create(0, 0, 0, 600, nullptr, "Z", "t", STYLE, SW_SHOW, nullptr));
    EXPECT_FLOAT_EQ(window.getAspectRatio(), 1280.0f / 1024.0f);
    window.setFixedAspectRatio(true);
    PlatformRect r{0, 0, 640, 1024};
    intptr_t result = 0;
    window.dispatchMessage(window.getHwnd(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<intptr_t>(&r), result);
    // 640 / 1.25 = 512. Had the requested height of 600 entered the ratio, the result would be
    // 300.
    EXPECT_EQ(text(r), "0,0,640,512");

    // A window of no size has no shape to keep: the drag stays as it is.
    desk.system.setDesktopSize(0, 0);
    CGameWindow flat;
    // Creation succeeds with 0 x 0, where width over height has no finite value to correct with.
    ASSERT_FALSE(flat.create(0, 0, 0, 0, nullptr, "F", "t", STYLE, SW_SHOW, nullptr));
    flat.setFixedAspectRatio(true);
    PlatformRect same{0, 0, 640, 1024};
    flat.dispatchMessage(flat.getHwnd(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<intptr_t>(&same), result);
    EXPECT_EQ(text(same), "0,0,640,1024");
}

TEST(GameWindow, FullscreenTogglesBackToTheCreationRectangle)
{
    FakeDesktop desk;
    CGameWindow window;
    ASSERT_FALSE(window.create(100, 50, 800, 600, nullptr, "Tolvane", "t", STYLE, SW_SHOW, nullptr));
    // This move must not be what the window returns to: the expected rectangle is 816x639+100+50,
    // the creation values with the frame added.
    desk.system.setWindowRect(window.getHwnd(), 300, 300, 500, 400); // the user moved and sized it
    desk.system.clearCalls();
    window.setFullscreen();
    EXPECT_TRUE(window.isFullscreen());
    EXPECT_EQ(window.getX(), 0);
    window.setFullscreen();
    EXPECT_FALSE(window.isFullscreen());
    EXPECT_EQ(window.getX(), 100);
    // The order counts: the style changes before fullscreen goes on, and on the way back
    // fullscreen goes off before the old style and rectangle are set. 02cf0000 is STYLE with
    // WS_CLIPCHILDREN.
    const std::vector<std::string> expected = {
        "style 1 90000000", "fullscreen 1 on", "show 1 0", "fullscreen 1 off", "style 1 02cf0000",
        "rect 1 816x639+100+50", "show 1 5",
    };
    EXPECT_EQ(desk.system.calls(), expected);
}

// Records what the loop did, and ends it after some frames.
struct LoopApp : CGameApplication {
    explicit LoopApp(FakeDesktop& desk) : desk(desk) {}
    void update() override
    {
        // The number after u is what was still queued when the frame began, so u0 shows an emptied
        // queue.
        log += "u" + std::to_string(desk.system.pendingMessages());
        // Quit is posted inside the third update, yet the log ends in d: the frame under way is
        // still drawn.
        if (++frames == 3)
            desk.system.postQuit(0);
    }
    void draw() override { log += "d"; }
    FakeDesktop& desk;
    int frames = 0;
    std::string log;
};

struct RecordingWindow : CGameWindow {
    bool onMessage(WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override
    {
        // Recorded before the base class acts, so a message counts as seen whatever is done with
        // it.
        seen.push_back(message);
        return CGameWindow::onMessage(w, message, wParam, lParam, result);
    }
    std::vector<uint32_t> seen;
};

TEST(MessageLoop, MessagesComeBeforeFramesAndQuitEndsTheLoop)
{
    FakeDesktop desk;
    RecordingWindow window;
    ASSERT_FALSE(window.create(0, 0, 640, 480, nullptr, "Tolvane", "t", STYLE, SW_SHOW, nullptr));
    for (int i = 0; i < 5; ++i)
        desk.system.queue(window.getHwnd(), WM_MOUSEMOVE, 0, makeLParam(i, i));
    LoopApp app(desk);
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(app.log, "u0du0du0d") << "the flood was handled before the first frame";
    EXPECT_EQ(window.seen.size(), 6u) << "WM_CREATE and the five moves";
    EXPECT_EQ(window.seen.front(), WM_CREATE);
}

TEST(MessageLoop, CloseDestroysByDefaultUnlessAListenerHandlesIt)
{
    FakeDesktop desk;
    RecordingWindow window;
    ASSERT_FALSE(window.create(0, 0, 640, 480, nullptr, "Tolvane", "t", STYLE, SW_SHOW, nullptr));
    int owner = 0;
    // Returning true passes the message on to onMessage; returning false ends it here, and result
    // becomes the value windowProc returns. The address of owner serves as the key for removal.
    window.addMessageListener(&owner, [](WindowHandle, uint32_t message, uintptr_t, intptr_t, intptr_t& result) {
        if (message != WM_CLOSE)
            return true;
        result = 7;
        return false;
    });
    // Kept aside because the handle is still needed after the close has destroyed the window.
    WindowHandle hwnd = window.getHwnd();
    EXPECT_EQ(CWindow::windowProc({hwnd, WM_CLOSE, 0, 0}), 7);
    EXPECT_NE(desk.system.find(hwnd), nullptr) << "vetoed";
    EXPECT_EQ(window.seen.back(), WM_CREATE) << "onMessage never saw the handled close";

    window.removeMessageListener(&owner);
    EXPECT_EQ(CWindow::windowProc({hwnd, WM_CLOSE, 0, 0}), 0);
    EXPECT_EQ(desk.system.find(hwnd), nullptr) << "the default action destroyed it";
    PlatformMessage next;
    ASSERT_TRUE(desk.system.peekMessage(next));
    EXPECT_EQ(next.code, WM_DESTROY);
    // The fake queues WM_DESTROY instead of delivering it at once, so the test has to hand it on
    // itself.
    CWindow::windowProc(next);
    EXPECT_EQ(window.seen.back(), WM_DESTROY);
}

TEST(MessageLoop, MessagesForUnknownWindowsGoToTheDefault)
{
    FakeDesktop desk;
    // No window was created here, so neither 42 nor null belongs to one, and 0 is the default's
    // answer.
    EXPECT_EQ(CWindow::windowProc({reinterpret_cast<WindowHandle>(intptr_t(42)), WM_PAINT, 0, 0}), 0);
    EXPECT_EQ(CWindow::windowProc({nullptr, WM_PAINT, 0, 0}), 0);
}

TEST(MessageLoop, DisplayChangeRereadsTheDesktop)
{
    FakeDesktop desk;
    CWindow window;
    ASSERT_FALSE(window.create(0, 0, 640, 480, nullptr, "Tolvane", "t", STYLE, SW_SHOW, nullptr));
    // The size changes after create, so the new values can only come from handling the message.
    desk.system.setDesktopSize(1920, 1080);
    CWindow::windowProc({window.getHwnd(), WM_DISPLAYCHANGE, 0, 0});
    EXPECT_EQ(window.getDesktopWidth(), 1920);
    EXPECT_EQ(window.getDesktopHeight(), 1080);
}

} // namespace
