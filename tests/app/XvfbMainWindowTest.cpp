/*
 * Runs the main window as a real SDL window on a virtual X display, with input sent by xdotool and
 * window states asked back from SDL and the window manager. SetUp starts SDL, makes the window
 * system current and stores the boot settings; a test then creates the window, and TearDown undoes
 * this in reverse. Messages are handled and updates run inside frames(), so a test has to call it
 * for anything to happen. X and the window manager answer late, which is why framesUntil() repeats
 * frames until a condition holds.
 */
#include "app/CMainWindow.h"
#include "graphics/CStage.h"
#include "graphics/IGraphicsRenderer.h"
#include "platform/CSdlRuntime.h"
#include "platform/CSdlWindowSystem.h"
#include "platform/CSingleInstanceLock.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/save/CRecordingSaveData.h"
#include "tests/shell/GlLeakSuppressions.h"
#include "tests/shell/XvfbDisplay.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

using namespace tolvane;
using namespace coretest;
using namespace xvfbtest;

namespace {

// The recording fakes, but the cursor is the system's.
class CCursorServices : public CRecordingServices {
public:
    void setCursorVisible(bool visible) override
    {
        // Both versions run: the first keeps the record, the second changes the real cursor, which
        // the cursor test queries through SDL.
        CRecordingServices::setCursorVisible(visible);
        CTolvaneServices::setCursorVisible(visible);
    }
};

struct MainWindowOnX : XvfbDisplay {
    void SetUp() override
    {
        XvfbDisplay::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp, so it has to
        // be checked before SDL is started.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS)) << CSdlRuntime::lastError();
        system = std::make_unique<CSdlWindowSystem>();
        IWindowSystem::setCurrent(system.get());
        CDynamicVariables::getInstance()->setString("ini.Boot", "main.iet");
        CDynamicVariables::getInstance()->setString("ini.Charset", "UTF-8");
        services->files["main.iet"] = "*start\n[wait time=100000]\n*vetoed\n[wait time=100000]\n";
    }
    void TearDown() override
    {
        // The order matters: the window goes before the window system, and that before SDL. If
        // SetUp returned early, system is null and there is no SDL start to undo.
        window.reset();
        if (system) {
            IWindowSystem::setCurrent(nullptr);
            system.reset();
            CSdlRuntime::stop(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS);
        }
        CDynamicVariables::destroyInstance();
        XvfbDisplay::TearDown();
    }
    // Runs frames for a while; true when the loop was asked to quit.
    bool frames(int n)
    {
        // Each round empties the message queue before it waits and updates, so an update comes
        // after the input that was waiting. WM_QUIT returns at once, without that round's update.
        for (int i = 0; i < n; ++i) {
            PlatformMessage m;
            while (system->peekMessage(m)) {
                if (m.code == WM_QUIT)
                    return true;
                CWindow::windowProc(m);
            }
            window->getFps()->wait();
            window->update();
        }
        return false;
    }
    int xdotool(const std::string& arguments)
    {
        // A shell runs the command because id() is a command substitution, which the shell has to
        // expand.
        return runTool({"sh", "-c", "xdotool " + arguments});
    }
    // Works while the window carries the title given at creation; --sync makes the search wait for
    // it. The process id in the title tells it from other windows.
    std::string id() const { return "$(xdotool search --sync --name " + title + " | head -1)"; }
    SDL_Window* native() const { return static_cast<SDL_Window*>(window->getNativeWindow()); }
    // The X window itself: found whatever its title is now.
    std::string xid() const
    {
        SDL_SysWMinfo info;
        // SDL reads the version field to learn which struct layout the caller uses, so it must be
        // filled before the call.
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(native(), &info) || info.subsystem != SDL_SYSWM_X11)
            return "0";
        return std::to_string(static_cast<unsigned long>(info.info.x11.window));
    }
    // Runs frames until the state holds, a bounded number of times.
    template <typename Condition>
    bool framesUntil(Condition condition, int rounds = 200)
    {
        // The default allows 200 rounds of two frames, 400 in all, with one last test of the
        // condition after them.
        for (int i = 0; i < rounds; ++i) {
            if (condition())
                return true;
            frames(2);
        }
        return condition();
    }
    // The window manager shows the window as iconified.
    bool hidden()
    {
        // The exit status of the pipeline is that of grep: 0 when the state is present.
        return runTool({"sh", "-c", "xprop -id " + xid() + " _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN"}) == 0;
    }
    void tag(const std::string& name, const std::map<std::string, std::string>& attributes)
    {
        CScriptBlock block(name);
        for (const auto& [key, value] : attributes)
            block.setAttribute(key, value);
        window->getCore()->executeTag(false, block);
    }
    // Returns void because a failing ASSERT returns from the function it stands in. It waits until
    // SDL reports the window as shown and then runs ten more frames before the test goes on.
    void create(uint32_t style)
    {
        window = std::make_unique<CMainWindow>(services);
        ASSERT_FALSE(window->create(CWindow::CENTERED, CWindow::CENTERED, 400, 300, nullptr, "Tolvane", title, style,
                                    SW_SHOW, nullptr));
        ASSERT_TRUE(framesUntil([&] { return (SDL_GetWindowFlags(native()) & SDL_WINDOW_SHOWN) != 0; }));
        frames(10);
    }
    int minimizedQuery()
    {
        // The tag stores the window's present state in m, so this also sees a change the scenario
        // did not make.
        tag("var", {{"system", "minimize"}, {"name", "m"}});
        return window->getCore()->variables->getInt("m");
    }

    std::unique_ptr<CSdlWindowSystem> system;
    std::shared_ptr<CRecordingServices> services = std::make_shared<CCursorServices>();
    std::unique_ptr<CMainWindow> window;
    std::string title = "tolvane-main-" + std::to_string(getpid());
};

TEST_F(MainWindowOnX, SizeFullscreenCloseAndTheEndOfRunSave)
{
    window = std::make_unique<CMainWindow>(services);
    ASSERT_FALSE(window->create(CWindow::CENTERED, CWindow::CENTERED, 400, 300, nullptr, "Tolvane", title,
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, SW_SHOW, nullptr));
    frames(20);
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(native(), &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    ASSERT_EQ(xdotool("windowactivate --sync " + id()), 0);
    frames(10);

    // Alt+Enter switches to full screen and back, except under the software
    // renderer, whose window keeps its size.
    const bool software = window->getCore()->stage->softwareRenderer;
    ASSERT_EQ(xdotool("key --window " + id() + " alt+Return"), 0);
    // The loop after this adds up to 50 * 4 = 200 frames while a GPU window is not yet full
    // screen. Under the software renderer isFullscreen() is false and software true, so it ends at
    // once.
    frames(20);
    // The key may come late while the GPU renderer is busy.
    for (int i = 0; i < 50 && window->isFullscreen() == software; ++i)
        frames(4);
    EXPECT_EQ(window->isFullscreen(), !software);
    EXPECT_EQ((SDL_GetWindowFlags(native()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0, !software);
    ASSERT_EQ(xdotool("key --window " + id() + " alt+Return"), 0);
    frames(20);
    for (int i = 0; i < 50 && window->isFullscreen(); ++i)
        frames(4);
    EXPECT_FALSE(window->isFullscreen());
    SDL_GetWindowSize(native(), &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);

    // A bound handler vetoes closing.
    auto& core = *window->getCore();
    CScriptBlock veto("setonwindowbutton");
    veto.setAttribute("label", "vetoed");
    core.windowButtonHandlers[0] = veto;
    // 0 is both the value after boot and the number of the close button. Starting from -1, the 0
    // expected below shows that the close reached the core.
    core.variables->setInt("s.status.windowbutton", -1);
    ASSERT_EQ(xdotool("key --window " + id() + " alt+F4"), 0);
    EXPECT_FALSE(frames(30));
    EXPECT_EQ(core.variables->getInt("s.status.windowbutton"), 0);
    EXPECT_NE(native(), nullptr);

    // Without it the window closes and the autosave is asked for.
    core.windowButtonHandlers.clear();
    core.autosaveMode = 1;
    ASSERT_EQ(xdotool("windowactivate --sync " + id() + " key alt+F4"), 0);
    EXPECT_TRUE(frames(100));
    bool autosaved = false;
    using CCall = savetest::CRecordingSaveData::CCall;
    // The core belongs to the window object, which lives until TearDown, so the recorder can still
    // be read after the close.
    auto recorder = std::dynamic_pointer_cast<savetest::CRecordingSaveData>(core.saveData);
    ASSERT_NE(recorder, nullptr);
    for (const CCall& call : recorder->calls)
        autosaved = autosaved || (call.kind == CCall::SAVE && call.file == "autosave.dat");
    EXPECT_TRUE(autosaved);
}

TEST_F(MainWindowOnX, TheCaptionBecomesTheWindowsTitle)
{
    create(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    std::string caption = "tolvane-caption-" + std::to_string(getpid());
    // After this the title no longer matches id(), so the search below goes by the caption.
    tag("caption", {{"data", caption}});
    EXPECT_EQ(window->getTitle(), caption);
    EXPECT_STREQ(SDL_GetWindowTitle(native()), caption.c_str());
    // The window manager's view: the X window carries the new name.
    EXPECT_TRUE(framesUntil([&] { return xdotool("search --name '^" + caption + "$' >/dev/null") == 0; }, 50));
}

TEST_F(MainWindowOnX, MinimizeActsOnTheRealWindowAndTheQueryAsksIt)
{
    create(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    ASSERT_EQ(minimizedQuery(), 0);
    tag("exec", {{"command", "minimize"}});
    // The window manager acts in its own time, so the answer is polled rather than read once.
    EXPECT_TRUE(framesUntil([&] { return minimizedQuery() == 1; }));
    EXPECT_TRUE(hidden()) << "the window manager iconified it";
    // Once more: restored.
    tag("exec", {{"command", "minimize"}});
    EXPECT_TRUE(framesUntil([&] { return minimizedQuery() == 0; }));
    EXPECT_FALSE(hidden());
    // Iconified by the player, not by the scenario.
    ASSERT_EQ(xdotool("windowminimize " + xid()), 0);
    EXPECT_TRUE(framesUntil([&] { return minimizedQuery() == 1; }));
}

TEST_F(MainWindowOnX, AMaximizedWindowGoesFullScreenUnlessMaximizingIsAllowed)
{
    create(WS_OVERLAPPEDWINDOW);
    auto& core = *window->getCore();
    if (core.stage->softwareRenderer) {
        // The software picture keeps its size: the window has no maximize.
        EXPECT_FALSE(SDL_GetWindowFlags(native()) & SDL_WINDOW_RESIZABLE);
        return;
    }
    // Allowed: the window stays maximized and the picture follows it.
    core.variables->setInt("s.enablemaximizedwindow", 1);
    SDL_MaximizeWindow(native());
    ASSERT_TRUE(framesUntil([&] { return (SDL_GetWindowFlags(native()) & SDL_WINDOW_MAXIMIZED) != 0; }));
    int w = 0;
    int h = 0;
    // The maximized flag can be set before the renderer has the new size, so both sizes are
    // compared until they match. The test w > 400 rules out a match at the old size.
    EXPECT_TRUE(framesUntil([&] {
        SDL_GetWindowSize(native(), &w, &h);
        return w > 400 && core.stage->renderer->getWidth() == w && core.stage->renderer->getHeight() == h;
    })) << w << "x" << h << " against " << core.stage->renderer->getWidth() << "x"
        << core.stage->renderer->getHeight();
    EXPECT_FALSE(window->isFullscreen());
    // The window must be back at 400x300 before the next part, so that maximizing it there is a
    // new change.
    SDL_RestoreWindow(native());
    ASSERT_TRUE(framesUntil([&] {
        SDL_GetWindowSize(native(), &w, &h);
        return (SDL_GetWindowFlags(native()) & SDL_WINDOW_MAXIMIZED) == 0 && w == 400 && h == 300;
    }));

    // Not allowed: maximizing switches to full screen, once. What the
    // window heard is kept for the failure's message.
    std::string heard;
    // Returning true lets the window handle the message as usual. The listener writes to a local
    // string, so it is removed before the test ends.
    window->addMessageListener(this, [&](WindowHandle, uint32_t message, uintptr_t wParam, intptr_t, intptr_t&) {
        if (message == WM_SIZE || message == WM_SYSCOMMAND)
            heard += " " + std::to_string(message) + ":" + std::to_string(wParam);
        return true;
    });
    core.variables->setInt("s.enablemaximizedwindow", 0);
    SDL_MaximizeWindow(native());
    EXPECT_TRUE(framesUntil([&] { return window->isFullscreen(); })) << heard;
    // A second toggle would leave full screen again, and these frames give it time to show.
    frames(20);
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_TRUE(SDL_GetWindowFlags(native()) & SDL_WINDOW_FULLSCREEN_DESKTOP) << heard;
    window->removeMessageListener(this);
}

// The pointer's game point after the window grew: in the GPU renderer the
// picture is stretched and the point scaled back; the software renderer's
// window keeps its size.
class MainWindowRenderersOnX : public MainWindowOnX, public ::testing::WithParamInterface<bool> {};

TEST_P(MainWindowRenderersOnX, APointerIsMappedAfterAResize)
{
    // The renderer and the game size are settled when the core boots, so these settings come
    // before create().
    CDynamicVariables::getInstance()->setValue("ini.ForceSoftwareRender", GetParam());
    CDynamicVariables::getInstance()->setValue("ini.Width", int32_t(400));
    CDynamicVariables::getInstance()->setValue("ini.Height", int32_t(300));
    create(WS_OVERLAPPEDWINDOW);
    auto& core = *window->getCore();
    ASSERT_EQ(core.stage->softwareRenderer, GetParam());
    ASSERT_EQ(xdotool("windowsize " + xid() + " 800 600"), 0);
    int w = 0;
    int h = 0;
    if (!GetParam()) {
        ASSERT_TRUE(framesUntil([&] { return core.stage->scale == 2.0f; })) << core.stage->scale;
        EXPECT_EQ(core.stage->renderer->getWidth(), 800);
        EXPECT_EQ(core.stage->renderer->getHeight(), 600);
    } else {
        frames(20);
        EXPECT_EQ(core.stage->scale, 1.0f);
    }
    // With the GPU renderer the scale is 800 / 400 = 2, so the window's middle (400, 300) becomes
    // (200, 150). The software window stays at 400x300 with scale 1, and its middle is (200, 150)
    // already. Both cases share the expected point.
    SDL_GetWindowSize(native(), &w, &h);
    // The middle of the window is the middle of the game picture.
    ASSERT_EQ(xdotool("mousemove --window " + xid() + " " + std::to_string(w / 2) + " " + std::to_string(h / 2) +
                      " click 1"),
              0);
    EXPECT_TRUE(framesUntil([&] {
        TPoint<float> at = core.input->getMousePoint();
        return at.getX() == 200.0f && at.getY() == 150.0f;
    })) << core.input->getMousePoint().getX() << ", " << core.input->getMousePoint().getY();
}

// The parameter is the software switch: false runs as Gpu and true as Software.
INSTANTIATE_TEST_SUITE_P(Renderers, MainWindowRenderersOnX, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Software" : "Gpu"; });

TEST_F(MainWindowOnX, ACursorTheScenarioHidStaysHiddenWhileTheMouseMoves)
{
    create(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    // Hidden by the scenario, with auto-hide on as well.
    tag("mouse", {{"hide", "1"}, {"autohide", "500"}});
    // Movement that auto-hide takes note of would set this, so the 0 checked after the moves shows
    // that it stayed out.
    window->getCore()->lastMouseMove = 0;
    ASSERT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // The movements the window has handled, seen before its own handling.
    std::vector<std::pair<int, int>> moves;
    window->addMessageListener(this, [&](WindowHandle, uint32_t message, uintptr_t, intptr_t lParam, intptr_t&) {
        if (message == WM_MOUSEMOVE)
            moves.emplace_back(loWord(static_cast<uintptr_t>(lParam)), hiWord(static_cast<uintptr_t>(lParam)));
        return true;
    });
    auto reached = [&](int x, int y) {
        return std::find(moves.begin(), moves.end(), std::make_pair(x, y)) != moves.end();
    };
    // The moves go to x = 100, 140 and 180. Each is awaited before the cursor is checked, because
    // a cursor that is still hidden proves nothing until the movement has arrived.
    for (int step = 0; step < 3; ++step) {
        int x = 100 + 40 * step;
        ASSERT_EQ(xdotool("mousemove --window " + xid() + " " + std::to_string(x) + " 120"), 0);
        ASSERT_TRUE(framesUntil([&] { return reached(x, 120); })) << "step " << step;
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "step " << step;
    }
    EXPECT_EQ(window->getCore()->lastMouseMove, 0u) << "auto-hide leaves a hidden cursor alone";
    // Shown again by the scenario: after an auto-hide, movement brings it
    // back.
    tag("mouse", {{"hide", "0"}});
    window->getCore()->lastMouseMove = 0;
    // Plays the part of the auto-hide: the cursor is hidden through the services while the
    // scenario's own hide is off, which is the case where movement shows it again.
    window->getCore()->services->setCursorVisible(false);
    ASSERT_EQ(xdotool("mousemove --window " + xid() + " 300 200"), 0);
    ASSERT_TRUE(framesUntil([&] { return reached(300, 200); }));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    window->removeMessageListener(this);
}

TEST_F(MainWindowOnX, ASecondInstanceLeavesAtOnceWhileTheLockIsHeld)
{
    std::string runtime = std::filesystem::temp_directory_path() / ("tolvane-lock-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    // The program started below inherits this variable, so both processes see the same private
    // runtime folder.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    CSingleInstanceLock first;
    // acquire() returns false on success. The lock is a local, so it is still held while the
    // second program runs.
    ASSERT_FALSE(first.acquire("tolvane-demo"));
    auto start = std::chrono::steady_clock::now();
    std::string log = runtime + "/second.log";
    // runTool() gives the exit status, so the program has ended by then and the measured time
    // covers its whole run.
    int status = runTool({"sh", "-c", std::string(TOLVANE_DEMO_PROGRAM) + " 2>" + log});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, 0);
    EXPECT_LT(seconds, 5.0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("main.iet("), std::string::npos) << "the game never started: " << text;
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(runtime);
}

} // namespace
