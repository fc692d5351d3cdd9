/*
 * Tests the main window on a fake desktop, with scripts, cursor changes and saves kept in memory.
 * Game writes the boot settings and the script, and a test adds its own settings before create()
 * boots the core from them. After that a test either calls onMessage() directly to see its
 * verdict, or queues messages and lets pump() send them through CWindow::windowProc. Results are
 * read back from the core's variables, the desktop and the recorded calls. The settings are a
 * process-wide singleton, so Game destroys them when it ends.
 */
#include "app/CMainWindow.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/save/CRecordingSaveData.h"
#include "tests/shell/FakeDesktop.h"

#include <gtest/gtest.h>

#include <map>

using namespace tolvane;
using namespace coretest;

namespace {

// A main window on the scripted desktop whose core plays scenarios from
// memory.
struct Game : FakeDesktop {
    // The default script stays in a long wait, so the scenario does not end by itself while a test
    // sends messages.
    explicit Game(const std::string& main = "*start\n[wait time=100000]\n")
    {
        settings.setString("ini.Boot", "main.iet");
        settings.setString("ini.Charset", "UTF-8");
        services->files["main.iet"] = main;
        window = std::make_unique<CMainWindow>(services);
    }
    // Hands on the window's own result: false means success, so tests write ASSERT_FALSE. The size
    // is that of the client area, without the frame.
    bool create(int width = 640, int height = 360)
    {
        return window->create(CWindow::CENTERED, CWindow::CENTERED, width, height, nullptr, "Tolvane", "",
                              WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr);
    }
    // Handles every waiting message; true when the loop was asked to quit.
    bool pump()
    {
        PlatformMessage m;
        // WM_QUIT ends the pump at once and leaves later messages queued for the next call.
        while (system.peekMessage(m)) {
            if (m.code == WM_QUIT)
                return true;
            CWindow::windowProc(m);
        }
        return false;
    }
    // Copies the save calls out of the core's recorder in call order. It needs a created core, but
    // still works after the window has closed, since the window object keeps its core.
    std::vector<savetest::CRecordingSaveData::CCall> saves() const
    {
        using CCall = savetest::CRecordingSaveData::CCall;
        std::vector<CCall> out;
        auto recorder = std::dynamic_pointer_cast<savetest::CRecordingSaveData>(window->getCore()->saveData);
        if (!recorder)
            return out;
        for (const CCall& call : recorder->calls)
            if (call.kind == CCall::SAVE)
                out.push_back(call);
        return out;
    }
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    std::shared_ptr<CRecordingServices> services = std::make_shared<CRecordingServices>();
    std::unique_ptr<CMainWindow> window;
    ~Game()
    {
        // The destructor body runs before the members are destroyed, so without this line the
        // window would outlive the settings singleton.
        window.reset();
        CDynamicVariables::destroyInstance();
    }
};

CScriptBlock block(const std::string& name, const std::map<std::string, std::string>& attributes)
{
    CScriptBlock made(name);
    for (const auto& [key, value] : attributes)
        made.setAttribute(key, value);
    return made;
}

CScriptBlock handler(const std::string& label)
{
    CScriptBlock block("setonwindowbutton");
    block.setAttribute("label", label);
    return block;
}

TEST(MainWindow, CreatesTheCoreAndBootsAtTheConfiguredSize)
{
    Game g;
    ASSERT_FALSE(g.create());
    ASSERT_NE(g.window->getCore(), nullptr);
    EXPECT_EQ(g.window->getWidth(), 640);
    EXPECT_EQ(g.window->getHeight(), 360);
    EXPECT_EQ(g.window->getCore()->window, g.window.get());
    // The outer size adds the frame to the client area: 640 + 16 = 656 and 360 + 39 = 399.
    EXPECT_EQ(g.system.calls()[0], "create 1 656x399+312+312");
}

TEST(MainWindow, BootPublishesTheSystemVariables)
{
    struct Case {
        bool touchScreen;
        int touch;
    };
    for (Case c : {Case{false, 0}, Case{true, 1}}) {
        Game g;
        g.system.setTouchScreen(c.touchScreen);
        g.settings.setString("SaveDataPath", "save");
        ASSERT_FALSE(g.create());
        CTolvaneVariables& v = *g.window->getCore()->variables;
        EXPECT_EQ(v.getString("s.windowsversion"), "10.0");
        EXPECT_EQ(v.getInt("s.windowstouch"), c.touch);
        EXPECT_EQ(v.getString("s.savepath"), "save");
        EXPECT_EQ(v.getInt("s.status.windowbutton"), 0);
    }
}

TEST(MainWindow, BootFailureKeepsTheWindow)
{
    Game g;
    // Without its script the boot fails after the window was made, so create() returns true
    // although the handle exists.
    g.services->files.clear();
    EXPECT_TRUE(g.create());
    EXPECT_NE(g.window->getHwnd(), nullptr) << "the entry point tells the boot failure by the window";
    Game tooBig;
    // Here the window itself is refused, which leaves neither a handle nor a core.
    tooBig.system.setRefuseWindows(true);
    EXPECT_TRUE(tooBig.create());
    EXPECT_EQ(tooBig.window->getHwnd(), nullptr);
    EXPECT_EQ(tooBig.window->getCore(), nullptr);
}

TEST(MainWindow, ClosingAsksTheCoreWhichMayVeto)
{
    Game g("*start\n[wait time=100000]\n*vetoed\n[wait time=100000]\n");
    ASSERT_FALSE(g.create());
    // Handlers are keyed by window button: 0 is close, 1 the full-screen switch and 2 minimize.
    g.window->getCore()->windowButtonHandlers[0] = handler("vetoed");
    g.system.queue(g.window->getHwnd(), WM_CLOSE);
    EXPECT_FALSE(g.pump());
    EXPECT_NE(g.system.find(g.window->getHwnd()), nullptr) << "still open";
    EXPECT_EQ(g.window->getCore()->variables->getInt("s.status.windowbutton"), 0);
    EXPECT_TRUE(g.saves().empty());

    // With no handler left the close goes through, and autosave mode 1 adds the save to
    // autosave.dat.
    g.window->getCore()->windowButtonHandlers.clear();
    g.window->getCore()->autosaveMode = 1;
    g.system.queue(g.window->getHwnd(), WM_CLOSE);
    EXPECT_TRUE(g.pump());
    ASSERT_EQ(g.saves().size(), 1u) << "one save, though a destroy came twice";
    EXPECT_EQ(g.saves()[0].file, "autosave.dat");
    EXPECT_TRUE(g.saves()[0].second);
}

TEST(MainWindow, AltF4AndMinimizeGoThroughTheWindowButtons)
{
    Game g("*start\n[wait time=100000]\n*vetoed\n[wait time=100000]\n");
    ASSERT_FALSE(g.create());
    auto& core = *g.window->getCore();
    core.windowButtonHandlers[2] = handler("vetoed");
    intptr_t result = 0;
    // onMessage() returns false when the message ends here and true when the default handling may
    // go on, as for the maximize below, which has no handler.
    EXPECT_FALSE(g.window->onMessage(g.window->getHwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0, result))
        << "refused: the backend undoes the minimize";
    EXPECT_EQ(core.variables->getInt("s.status.windowbutton"), 2);
    EXPECT_TRUE(g.window->onMessage(g.window->getHwnd(), WM_SYSCOMMAND, SC_MAXIMIZE, 0, result));
    EXPECT_FALSE(g.window->onMessage(g.window->getHwnd(), WM_SYSKEYDOWN, 0x12, 0, result))
        << "Alt alone never opens a menu";
    // 0x73 is F4. Only button 2 has a handler, so the close on button 0 goes on to WM_QUIT.
    g.window->onMessage(g.window->getHwnd(), WM_SYSKEYDOWN, 0x73, 0, result);
    EXPECT_TRUE(g.pump()) << "Alt+F4 without a handler ends the game";
}

TEST(MainWindow, WheelNotchesOfOneStepOnly)
{
    Game g;
    ASSERT_FALSE(g.create());
    auto& input = *g.window->getCore()->input;
    intptr_t result = 0;
    WindowHandle w = g.window->getHwnd();
    g.system.setFocus(w);
    // The wheel delta sits in the high word, 120 for one notch. 240 is two notches and is dropped
    // whole, while -120 is one notch down.
    g.window->onMessage(w, WM_MOUSEWHEEL, static_cast<uintptr_t>(makeLParam(0, 240)), 0, result);
    EXPECT_FALSE(input.isDown(CInputBase::KEY_WHEEL_UP)) << "two steps at once are ignored";
    g.window->onMessage(w, WM_MOUSEWHEEL, static_cast<uintptr_t>(makeLParam(0, -120)), 0, result);
    EXPECT_TRUE(input.isDown(CInputBase::KEY_WHEEL_DOWN));
}

TEST(MainWindow, ScreenSaverSavesOnceWhateverArrives)
{
    Game g;
    g.settings.setValue("ini.ScreenSaver", true);
    ASSERT_FALSE(g.create());
    g.window->getCore()->autosaveMode = 1;
    WindowHandle w = g.window->getHwnd();
    // The first position only becomes the reference and the second equals it. The later (11, 10)
    // differs by one pixel, which is enough to end the run.
    g.system.queue(w, WM_MOUSEMOVE, 0, makeLParam(10, 10));
    g.system.queue(w, WM_MOUSEMOVE, 0, makeLParam(10, 10));
    EXPECT_FALSE(g.pump()) << "the first position, then no movement";
    g.system.queue(w, WM_MOUSEMOVE, 0, makeLParam(11, 10));
    g.system.queue(w, WM_KEYDOWN, 65, 0);
    g.system.queue(w, WM_LBUTTONDOWN, 0, 0);
    g.system.queue(w, WM_MOUSEWHEEL, static_cast<uintptr_t>(makeLParam(0, 120)), 0);
    EXPECT_TRUE(g.pump());
    int more = 0;
    // The first pump() stopped at WM_QUIT with messages still queued. This drains them until
    // another quit comes, in at most 11 calls, and the save count must stay at one.
    while (!g.pump() && more++ < 10) {
    }
    EXPECT_EQ(g.saves().size(), 1u);
}

TEST(MainWindow, TheExitStatusEndsTheLoopAndKeepsTheGlobals)
{
    Game g("*start\n[wait time=10]\n[return]\n");
    ASSERT_FALSE(g.create());
    // A break in pass n leaves n here, while running out leaves 101, so the check below wants the
    // quit within 99 passes.
    int frames = 0;
    // The loop runs until the scenario's end closes the window.
    while (frames++ < 100) {
        g.clock.advance(16);
        g.window->getFps()->wait();
        g.window->update();
        if (g.pump())
            break;
    }
    EXPECT_LT(frames, 100);
    // The exit status's own save, and none from the window after it.
    ASSERT_EQ(g.saves().size(), 1u);
    EXPECT_TRUE(g.saves().back().second) << "the global and system data are written";
    EXPECT_EQ(g.saves().back().file, "");
}

TEST(MainWindow, AtTheExitStatusTheWindowSavesNothing)
{
    Game g;
    ASSERT_FALSE(g.create());
    // As the Lua host sets it: no entry action of the status runs.
    g.window->getCore()->caret.setStatus(CTolvane::STATUS_EXIT);
    // One update() is enough: it sees the status and closes the window, so pump() finds WM_QUIT.
    g.window->update();
    EXPECT_TRUE(g.pump());
    EXPECT_TRUE(g.saves().empty());
}

TEST(MainWindow, CaptionAndMinimizeReachThePlatformWindow)
{
    Game g;
    ASSERT_FALSE(g.create());
    auto& core = *g.window->getCore();
    WindowHandle hwnd = g.window->getHwnd();
    auto minimized = [&] {
        core.executeTag(false, block("var", {{"system", "minimize"}, {"name", "m"}}));
        return core.variables->getInt("m");
    };
    core.executeTag(false, block("caption", {{"data", "Chapter two"}}));
    EXPECT_EQ(g.system.find(hwnd)->title, "Chapter two");
    core.executeTag(false, block("exec", {{"command", "minimize"}}));
    EXPECT_TRUE(g.system.isMinimized(hwnd));
    EXPECT_EQ(minimized(), 1);
    // The same command toggles, so the second call restores the window.
    core.executeTag(false, block("exec", {{"command", "minimize"}}));
    EXPECT_FALSE(g.system.isMinimized(hwnd));
    EXPECT_EQ(minimized(), 0);
    // The player iconifies the window: the query sees it.
    g.system.showWindow(hwnd, SW_MINIMIZE);
    EXPECT_EQ(minimized(), 1);
    core.executeTag(false, block("exec", {{"command", "minimize"}}));
    EXPECT_FALSE(g.system.isMinimized(hwnd));
}

TEST(MainWindow, MovingTheMouseShowsOnlyACursorThatAutoHideHid)
{
    Game g;
    ASSERT_FALSE(g.create());
    auto& core = *g.window->getCore();
    core.mouseAutoHideDelay = 500;
    core.frameTime = 1234;
    intptr_t result = 0;
    // A cursor hidden by the scenario gets no change and no time stamp. Otherwise the movement
    // asks once for a visible cursor and sets lastMouseMove.
    struct Case {
        bool hiddenByScenario;
        std::vector<bool> changes;
    } cases[] = {{true, {}}, {false, {true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hiddenByScenario);
        core.cursorHidden = c.hiddenByScenario;
        core.lastMouseMove = 0;
        g.services->cursorChanges.clear();
        g.window->onMessage(g.window->getHwnd(), WM_MOUSEMOVE, 0, makeLParam(10, 20), result);
        EXPECT_EQ(g.services->cursorChanges, c.changes);
        EXPECT_EQ(core.lastMouseMove != 0, !c.hiddenByScenario);
    }
}

TEST(MainWindow, AltEnterTogglesFullscreenUnlessVetoed)
{
    Game g("*start\n[wait time=100000]\n*vetoed\n[wait time=100000]\n");
    ASSERT_FALSE(g.create());
    auto& core = *g.window->getCore();
    bool software = core.stage->softwareRenderer;
    intptr_t result = 0;
    g.window->onMessage(g.window->getHwnd(), WM_SYSKEYDOWN, 0x0D, 0, result);
    EXPECT_EQ(g.window->isFullscreen(), !software);
    // The handler refuses the second press, so the state stays as the first press left it instead
    // of toggling back.
    core.windowButtonHandlers[1] = handler("vetoed");
    EXPECT_FALSE(g.window->onMessage(g.window->getHwnd(), WM_SYSKEYDOWN, 0x0D, 0, result));
    EXPECT_EQ(g.window->isFullscreen(), !software);
}

} // namespace
