#include "app/CMainWindow.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/ILayer.h"
#include "graphics/ISurface.h"
#include "graphics/IGraphicsRenderer.h"
#include "platform/CSdlRuntime.h"
#include "platform/CSdlWindowSystem.h"
#include "platform/CSingleInstanceLock.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/save/CRecordingSaveData.h"
#include "tests/shell/GlLeakSuppressions.h"
#include "tests/shell/XvfbDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>

using namespace tolvane;
using namespace coretest;
using namespace xvfbtest;

namespace {

struct MainWindowOnX : XvfbDisplay {
    void SetUp() override
    {
        XvfbDisplay::SetUp();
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
        for (int i = 0; i < n && !m_quit; ++i)
            frame();
        return m_quit;
    }
    // Runs frames until the state holds, the loop is asked to quit or a
    // minute has gone (the display server, the window manager and xdotool
    // are other processes, and a busy machine may keep them for long);
    // true when the state holds.
    bool framesUntil(const std::function<bool()>& state)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m_quit && !state() && std::chrono::steady_clock::now() < deadline)
            frame();
        return state();
    }
    void frame()
    {
        PlatformMessage m;
        while (system->peekMessage(m)) {
            if (m.code == WM_QUIT) {
                m_quit = true;
                return;
            }
            CWindow::windowProc(m);
        }
        window->getFps()->wait();
        window->update();
    }
    bool sized(int width, int height)
    {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(native(), &w, &h);
        return w == width && h == height;
    }
    int xdotool(const std::string& arguments)
    {
        return runTool({"sh", "-c", "xdotool " + arguments});
    }
    std::string id() const { return "$(xdotool search --sync --name " + title + " | head -1)"; }
    SDL_Window* native() const { return static_cast<SDL_Window*>(window->getNativeWindow()); }

    std::unique_ptr<CSdlWindowSystem> system;
    std::shared_ptr<CRecordingServices> services = std::make_shared<CRecordingServices>();
    std::unique_ptr<CMainWindow> window;
    std::string title = "tolvane-main-" + std::to_string(getpid());
    bool m_quit = false;
};

TEST_F(MainWindowOnX, SizeFullscreenCloseAndTheEndOfRunSave)
{
    window = std::make_unique<CMainWindow>(services);
    ASSERT_FALSE(window->create(CWindow::CENTERED, CWindow::CENTERED, 400, 300, nullptr, "Tolvane", title,
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, SW_SHOW, nullptr));
    EXPECT_TRUE(framesUntil([&] { return sized(400, 300); }));
    ASSERT_EQ(xdotool("windowactivate --sync " + id()), 0);
    frames(2);

    // Alt+Enter switches to full screen and back, except under the software
    // renderer, whose window keeps its size.
    const bool software = window->getCore()->stage->softwareRenderer;
    ASSERT_EQ(xdotool("key --window " + id() + " alt+Return"), 0);
    if (!software)
        EXPECT_TRUE(framesUntil([&] { return window->isFullscreen(); }));
    else
        frames(20);
    EXPECT_EQ(window->isFullscreen(), !software);
    EXPECT_EQ((SDL_GetWindowFlags(native()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0, !software);
    ASSERT_EQ(xdotool("key --window " + id() + " alt+Return"), 0);
    // The window manager gives the old size back after the switch itself.
    EXPECT_TRUE(framesUntil([&] { return !window->isFullscreen() && sized(400, 300); }));
    EXPECT_FALSE(window->isFullscreen());
    EXPECT_TRUE(sized(400, 300));

    // A bound handler vetoes closing.
    auto& core = *window->getCore();
    CScriptBlock veto("setonwindowbutton");
    veto.setAttribute("label", "vetoed");
    core.windowButtonHandlers[0] = veto;
    core.variables->setInt("s.status.windowbutton", -1);
    ASSERT_EQ(xdotool("key --window " + id() + " alt+F4"), 0);
    EXPECT_TRUE(framesUntil([&] { return core.variables->getInt("s.status.windowbutton") != -1; }));
    EXPECT_EQ(core.variables->getInt("s.status.windowbutton"), 0);
    EXPECT_FALSE(frames(10));
    EXPECT_NE(native(), nullptr);

    // Without it the window closes and the autosave is asked for.
    core.windowButtonHandlers.clear();
    core.autosaveMode = 1;
    ASSERT_EQ(xdotool("windowactivate --sync " + id() + " key alt+F4"), 0);
    framesUntil([] { return false; });
    EXPECT_TRUE(m_quit);
    bool autosaved = false;
    using CCall = savetest::CRecordingSaveData::CCall;
    auto recorder = std::dynamic_pointer_cast<savetest::CRecordingSaveData>(core.saveData);
    ASSERT_NE(recorder, nullptr);
    for (const CCall& call : recorder->calls)
        autosaved = autosaved || (call.kind == CCall::SAVE && call.file == "autosave.dat");
    EXPECT_TRUE(autosaved);
}

// A real click after the switch to full screen, which resizes the OpenGL
// renderer's frame, reaches the layer under the pointer: the pointer is
// mapped through the new scale and bands.
TEST_F(MainWindowOnX, AClickInFullScreenLandsOnTheLayerUnderThePointer)
{
    window = std::make_unique<CMainWindow>(services);
    ASSERT_FALSE(window->create(CWindow::CENTERED, CWindow::CENTERED, 400, 300, nullptr, "Tolvane", title,
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, SW_SHOW, nullptr));
    EXPECT_TRUE(framesUntil([&] { return sized(400, 300); }));
    ASSERT_EQ(xdotool("windowactivate --sync " + id()), 0);
    CStage& stage = *window->getCore()->stage;
    if (!stage.softwareRenderer) {
        ASSERT_EQ(xdotool("key --window " + id() + " alt+Return"), 0);
        ASSERT_TRUE(framesUntil([&] { return window->isFullscreen() && stage.renderer->getWidth() > 400; }));
    }
    // A 40 x 40 layer in the middle of the 400 x 300 game, and one left of it.
    bool clicked = false, missed = false;
    auto place = [&](const std::string& name, float left, bool& flag) {
        auto image = stage.renderer->createSurface();
        ASSERT_FALSE(image->allocate(40, 40, ISurface::FORMAT_RGB32, 0));
        image->lock();
        image->fill(0xFF336699u);
        auto layer = stage.renderer->createLayer();
        layer->setSurface(image);
        auto node = std::make_shared<CTolvaneLayer>(stage.renderer, stage.surfaceManager, layer);
        node->setLeft(left);
        node->setTop(130);
        node->setEventHandler(ILayer::EVENT_CLICK, [&flag] { flag = true; });
        node->setEventEnabled(ILayer::EVENT_CLICK, true);
        stage.rootLayer->setChild(name, node);
    };
    place("target", 180, clicked);
    place("beside", 100, missed);
    stage.flip();
    frames(2);
    const int x = static_cast<int>(stage.offsetX + stage.scale * 200);
    const int y = static_cast<int>(stage.offsetY + stage.scale * 150);
    // The button is polled each frame, as a player's press is long enough
    // to be seen: it is held until the click came or a minute has gone.
    ASSERT_EQ(xdotool("mousemove --window " + id() + " " + std::to_string(x) + " " + std::to_string(y) +
                      " mousedown 1"),
              0);
    EXPECT_TRUE(framesUntil([&] { return clicked; })) << "window point " << x << ", " << y;
    ASSERT_EQ(xdotool("mouseup 1"), 0);
    EXPECT_FALSE(missed);
}

TEST_F(MainWindowOnX, ASecondInstanceLeavesAtOnceWhileTheLockIsHeld)
{
    std::string runtime = std::filesystem::temp_directory_path() / ("tolvane-lock-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    CSingleInstanceLock first;
    ASSERT_FALSE(first.acquire("tolvane-demo"));
    // It leaves by itself, with nothing to show: how soon depends on the
    // machine's load and is not measured.
    std::string log = runtime + "/second.log";
    int status = runTool({"sh", "-c", std::string(TOLVANE_DEMO_PROGRAM) + " 2>" + log});
    EXPECT_EQ(status, 0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("main.iet("), std::string::npos) << "the game never started: " << text;
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(runtime);
}

} // namespace
