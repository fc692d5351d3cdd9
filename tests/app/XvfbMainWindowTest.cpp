#include "app/CMainWindow.h"
#include "graphics/CStage.h"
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
        return runTool({"sh", "-c", "xdotool " + arguments});
    }
    std::string id() const { return "$(xdotool search --sync --name " + title + " | head -1)"; }
    SDL_Window* native() const { return static_cast<SDL_Window*>(window->getNativeWindow()); }

    std::unique_ptr<CSdlWindowSystem> system;
    std::shared_ptr<CRecordingServices> services = std::make_shared<CRecordingServices>();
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
    auto recorder = std::dynamic_pointer_cast<savetest::CRecordingSaveData>(core.saveData);
    ASSERT_NE(recorder, nullptr);
    for (const CCall& call : recorder->calls)
        autosaved = autosaved || (call.kind == CCall::SAVE && call.file == "autosave.dat");
    EXPECT_TRUE(autosaved);
}

TEST_F(MainWindowOnX, ASecondInstanceLeavesAtOnceWhileTheLockIsHeld)
{
    std::string runtime = std::filesystem::temp_directory_path() / ("tolvane-lock-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    // A runtime folder is its user's alone.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    CSingleInstanceLock first;
    ASSERT_EQ(first.acquire("tolvane-demo"), CSingleInstanceLock::ACQUIRED);
    auto start = std::chrono::steady_clock::now();
    std::string log = runtime + "/second.log";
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
