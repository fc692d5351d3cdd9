// A scenario of the test game shows pictures through the stage into a real
// window under a private X server: the picture the window holds is the
// renderer's capture of its last frame, and it is written as a PNG next to
// the test's output. The layer tags come with their own work, so the
// scenario uses a test-only tag that puts one plain picture into the tree.

#include "tests/core/CoreTestSupport.h"
#include "tests/platform/XvfbServer.h"

#include "foundation/CScriptBlock.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/CPng.h"
#include "graphics/CStage.h"
#include "graphics/CSurface.h"
#include "graphics/CTolvaneLayer.h"
#include "platform/CNullPresenter.h"
#include "platform/CSdlRuntime.h"
#include "platform/CSdlSurfacePresenter.h"
#include "platform/Numbers.h"
#include "shell/CGameWindow.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace coretest;

// The X client libraries keep a few allocations for the life of the
// process; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libSDL2\nleak:libGLX\nleak:libGL.so\n"
           "leak:libGLdispatch\nleak:libglapi\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\nleak:libEGL\n";
}

namespace {

namespace fs = std::filesystem;

// The main window of the test: an SDL window made by the presenter.
class TestWindow : public CGameWindow {
public:
    explicit TestWindow(void* window) { m_window = window; }
    // Its handle is the SDL window itself, outside any window system.
    void* getNativeWindow() const override { return m_window; }
};

bool writePng(const fs::path& path, const std::vector<uint32_t>& pixels, int width, int height)
{
    // The engine's own encoder, over a surface holding the pixels.
    auto surface = CSurface::create();
    if (surface->allocate(width, height, ISurface::FORMAT_RGB32, 0))
        return true;
    surface->lock();
    for (int y = 0; y < height; ++y)
        std::memcpy(surface->getRow(y), pixels.data() + size_t(y) * width, size_t(width) * 4);
    std::vector<uint8_t> bytes;
    return CPng().savePlain(surface, bytes, -1) ||
           writeFileAtomically(path.string(), bytes.data(), bytes.size(), CHARSET_UTF8);
}

// What the X server holds for the window, whoever drew it.
bool readWindow(void* window, std::vector<uint32_t>& pixels, int& width, int& height)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    XSync(info.info.x11.display, False);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes))
        return true;
    width = attributes.width;
    height = attributes.height;
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return true;
    pixels.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = uint32_t(XGetPixel(image, x, y)) | 0xFF000000u;
    XDestroyImage(image);
    return false;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// How the stage comes to its renderer in an OpenGL window.
enum class RendererCase { GPU, FORCED_SOFTWARE, GPU_DROPPED };

class StageWindowRenderers : public testing::TestWithParam<RendererCase> {};

// The frame in the window: bands at the sides, the game picture between
// them. The scaled layers are resampled, which may lose a few steps of a
// channel.
void expectPillarbox(const std::vector<uint32_t>& onScreen, int width, int height, const std::string& when)
{
    const float scale = float(height) / 240, offset = (float(width) - 320 * scale) * 0.5f;
    auto near = [&](float gameX, float gameY, uint32_t expected) {
        uint32_t got = onScreen[size_t(gameY * scale) * width + size_t(offset + gameX * scale)];
        for (int shift : {0, 8, 16}) {
            if (std::abs(int(got >> shift & 255) - int(expected >> shift & 255)) > 3)
                return false;
        }
        return true;
    };
    const size_t middle = size_t(height / 2) * width;
    EXPECT_EQ(onScreen[middle + size_t(offset * 0.5f)] & 0xFFFFFFu, 0u) << "left band " << when;
    EXPECT_EQ(onScreen[middle + size_t(width - offset * 0.5f)] & 0xFFFFFFu, 0u) << "right band " << when;
    EXPECT_TRUE(near(20, 20, 0x203060u)) << "background " << when;
    EXPECT_TRUE(near(120, 200, 0xE0A040u)) << "character " << when;
    EXPECT_TRUE(near(155, 95, 0xFFFFFFu)) << "face inside the character " << when;
    EXPECT_TRUE(near(115, 65, 0xE0A040u)) << "character beside the face " << when;
}

TEST_P(StageWindowRenderers, AScenarioShowsPicturesInTheWindow)
{
    if (!fs::exists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    const RendererCase mode = GetParam();
    xvfbtest::XvfbServer server;
    ASSERT_FALSE(server.start("640x480x24")) << server.problem();
    const char* oldDisplay = std::getenv("DISPLAY");
    std::string savedDisplay = oldDisplay ? oldDisplay : "";
    server.use();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO)) << CSdlRuntime::lastError();
    EXPECT_EQ(CSdlRuntime::videoDriver(), "x11");

    {
        // A 4:3 game in a 16:9 window: pillarbox bands left and right.
        const int windowWidth = 480, windowHeight = 270;
        CSdlSurfacePresenter window;
        ASSERT_FALSE(window.createWindow("stage", windowWidth, windowHeight, true, true)) << window.lastError();
        TestWindow main(window.getWindow());
        if (mode == RendererCase::GPU_DROPPED) {
            // What a GPU renderer whose passes fail leaves behind: a context
            // made on the OpenGL window and dropped again; the software
            // renderer then takes the same window.
            auto gpu = std::make_shared<CGpuRenderer>();
            ASSERT_FALSE(gpu->initialize(window.getWindow())) << gpu->getDevice().getError();
            gpu->beginFrame();
            gpu->clear();
            gpu->endFrame();
        }

        CharsetScope charset(CHARSET_UTF8);
        SettingsScope settings({{"ini.Boot", std::string("pictures.iet")},
                                {"ini.Width", int32_t(320)},
                                {"ini.Height", int32_t(240)},
                                {"ini.ForceSoftwareRender", mode != RendererCase::GPU}});
        auto services = std::make_shared<CRecordingServices>();
        services->files["pictures.iet"] =
            readFile(fs::path(TOLVANE_SOURCE_DIR) / "tests/core/e2e_game/pictures.iet");
        CFrameDriver driver;
        auto core = std::make_unique<CTolvane>(&main, services);
        std::shared_ptr<CStage> stage = core->stage;
        ASSERT_FALSE(stage->hasStartFailed());
        EXPECT_EQ(stage->softwareRenderer, mode != RendererCase::GPU);
        EXPECT_FLOAT_EQ(stage->scale, 270.0f / 240);

        std::vector<std::string> shown;
        core->tagTable["testimage"] = [&](CScriptBlock& block, bool) {
            auto number = [&](const char* key) {
                return block.hasAttribute(key) ? atol32(block.getAttribute(key).c_str()) : 0;
            };
            auto image = stage->renderer->createSurface();
            image->allocate(number("width"), number("height"), ISurface::FORMAT_RGB32, 0);
            image->lock();
            image->fill(0xFF000000u | uint32_t(std::strtoul(block.getAttribute("color").c_str(), nullptr, 16)));
            auto layer = stage->renderer->createLayer();
            layer->setSurface(image);
            layer->setLeft(float(number("left")));
            layer->setTop(float(number("top")));
            const std::string& name = block.getAttribute("name");
            auto node = std::make_shared<CTolvaneLayer>(stage->renderer, stage->surfaceManager, layer);
            // A picture with children is a group; its own image is a child.
            if (name.find('.') == std::string::npos) {
                stage->rootLayer->setChild(name, node);
            } else {
                auto parent = stage->rootLayer->findChild(name.substr(0, name.find('.')));
                auto group = std::make_shared<CTolvaneLayer>(stage->renderer, stage->surfaceManager);
                group->setLeft(parent->getLeft());
                group->setTop(parent->getTop());
                parent->setLeft(0);
                parent->setTop(0);
                group->setChild("0", parent);
                group->setChild(name.substr(name.find('.') + 1), node);
                stage->rootLayer->setChild(name.substr(0, name.find('.')), group);
            }
            stage->flip();
            shown.push_back(name);
        };
        ASSERT_FALSE(core->initialize(false));
        for (int frame = 0; frame < 20 && !core->variables->find("shown"); ++frame) {
            driver.frame(*core, 16);
            stage->draw();
        }
        ASSERT_NE(core->variables->find("shown"), nullptr) << "the scenario reached its end";
        EXPECT_EQ(shown, (std::vector<std::string>{"bg", "chara", "chara.face"}));
        driver.frame(*core, 16);
        stage->draw();

        auto capture = CSurface::create();
        stage->renderer->captureScreen(capture);
        std::vector<uint32_t> onScreen;
        int width = 0, height = 0;
        ASSERT_FALSE(readWindow(window.getWindow(), onScreen, width, height));
        ASSERT_EQ(width, windowWidth);
        ASSERT_EQ(height, windowHeight);
        ASSERT_EQ(capture->getWidth(), width);
        ASSERT_EQ(capture->getHeight(), height);
        capture->lock();
        int differing = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint32_t captured = uint32_t(capture->getPixel(TPoint<int>(x, y))) | 0xFF000000u;
                if (captured != onScreen[size_t(y) * width + x])
                    ++differing;
            }
        }
        EXPECT_EQ(differing, 0) << "the window shows the captured frame";
        fs::path picture = fs::path(TOLVANE_BINARY_DIR) / "Testing" /
                           ("stage_window_" + std::to_string(int(mode)) + ".png");
        fs::create_directories(picture.parent_path());
        EXPECT_FALSE(writePng(picture, onScreen, width, height)) << picture;
        expectPillarbox(onScreen, width, height, "at the start");

        // A larger window of the same shape shows the same picture, larger.
        SDL_SetWindowSize(static_cast<SDL_Window*>(window.getWindow()), 640, 360);
        // The server's answer is awaited, for at most a minute.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            SDL_PumpEvents();
            int w = 0, h = 0;
            SDL_GetWindowSize(static_cast<SDL_Window*>(window.getWindow()), &w, &h);
            if (w == 640 && h == 360)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        core->onWindowResized();
        for (int frame = 0; frame < 2; ++frame) {
            stage->powerSaving = 2;
            stage->draw();
        }
        ASSERT_FALSE(readWindow(window.getWindow(), onScreen, width, height));
        ASSERT_EQ(width, 640);
        ASSERT_EQ(height, 360);
        expectPillarbox(onScreen, width, height, "after a resize");

        core.reset();
    }
    // Video stays up: the X libraries it loaded stay loaded, so what they
    // keep until exit is still known as theirs.
    if (savedDisplay.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", savedDisplay.c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(StageWindow, StageWindowRenderers,
                         testing::Values(RendererCase::GPU, RendererCase::FORCED_SOFTWARE, RendererCase::GPU_DROPPED),
                         [](const testing::TestParamInfo<RendererCase>& info) {
                             switch (info.param) {
                             case RendererCase::GPU:
                                 return "Gpu";
                             case RendererCase::FORCED_SOFTWARE:
                                 return "ForcedSoftware";
                             default:
                                 return "SoftwareAfterTheGpu";
                             }
                         });

// Makes the stage over a window-less renderer whose frame has no pixels.
class FramelessServices : public CRecordingServices {
public:
    std::shared_ptr<CStage> createStage(CGameWindow* window) override
    {
        auto renderer = std::make_shared<CGdiRenderer>(std::make_shared<CNullPresenter>(0, 0));
        renderer->initialize(nullptr);
        return std::make_shared<CStage>(window, nullptr, renderer);
    }
};

TEST(StageWindow, AStageThatCannotDrawStopsTheStart)
{
    CharsetScope charset(CHARSET_UTF8);
    SettingsScope settings({{"ini.Boot", std::string("main.iet")}});
    auto services = std::make_shared<FramelessServices>();
    services->files["main.iet"] = "[wait time=1]";
    CFrameDriver driver;
    CTolvane core(nullptr, services);
    EXPECT_TRUE(core.stage->hasStartFailed());
    EXPECT_TRUE(core.initialize(false));
}

} // namespace
