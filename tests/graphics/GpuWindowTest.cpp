// The window under a private Xvfb shows exactly what captureScreen reads.
// GoogleTest comes before the X11 headers, whose macros clash with it.
#include <gtest/gtest.h>

#include "tests/platform/XvfbServer.h"

#include "graphics/CGpuLayer.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/CSurface.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;

// Draws one small gradient image through the GPU renderer into a borderless window, then compares
// the window's pixels, fetched over X11, with the renderer's own capture. Calls such as initialize
// and allocate return true on failure, hence the ASSERT_FALSE checks.
TEST(GpuWindow, WindowPixelsEqualTheCapture)
{
    xvfbtest::XvfbServer server;
    ASSERT_FALSE(server.start("320x240x24")) << server.problem();
    server.use();
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // SDL chooses its video driver while the subsystem starts, so the server and SDL_VIDEODRIVER
    // have to be in place before this call.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const int W = 64, H = 48;
    SDL_Window* window = SDL_CreateWindow("gpu", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The renderer, surfaces and layer live in this inner block so that their handles are
        // released before SDL_DestroyWindow takes away the window they draw into.
        auto r = std::make_shared<CGpuRenderer>();
        ASSERT_FALSE(r->initialize(window)) << r->getDevice().getError();
        auto image = r->createSurface();
        ASSERT_FALSE(image->allocate(20, 10, ISurface::FORMAT_RGB32, 0));
        image->lock();
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                // The largest values are 19 * 12 = 228 for red and 9 * 25 = 225 for green, so
                // neither spills into the next channel. Blue is 0x80 throughout.
                uint32_t v = 0xFF000000u | static_cast<uint32_t>(x * 12) << 16 | static_cast<uint32_t>(y * 25) << 8 | 0x80u;
                std::memcpy(image->getRow(y) + x * 4, &v, 4);
            }
        auto layer = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
        layer->setSurface(image);
        auto shot = CSurface::create();
        SDL_SysWMinfo info;
        // SDL reads the version from this struct before filling it, so it must be set ahead of
        // SDL_GetWindowWMInfo.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
        // A second connection reads the window as a separate X client would.
        Display* display = XOpenDisplay(server.display().c_str());
        ASSERT_NE(display, nullptr);
        // A window the server has not shown yet keeps nothing of a frame:
        // frames are drawn until one is seen, for at most a minute.
        int mismatches = 0;
        std::string first;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            SDL_PumpEvents();
            r->beginFrame();
            r->clear();
            // The matrix moves the image by (5, 30), so it covers x 5 to 24 and y 30 to 39 of the
            // 64 x 48 window.
            CMatrix2D m(1, 0, 5, 0, 1, 30);
            layer->update(m, 1.0f);
            layer->draw(m, 1.0f);
            layer->commitChanges();
            r->captureScreen(shot);
            r->endFrame();
            // The first XSync makes the server process what was sent on SDL's connection. Without
            // it the read on the other connection could overtake the drawing.
            XSync(info.info.x11.display, False);
            XSync(display, False);
            XImage* picture = XGetImage(display, info.info.x11.window, 0, 0, W, H, AllPlanes, ZPixmap);
            ASSERT_NE(picture, nullptr);
            // The count restarts with each frame, so only the last frame drawn decides the result.
            mismatches = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint32_t onScreen = static_cast<uint32_t>(XGetPixel(picture, x, y)) & 0xFFFFFF;
                    const uint32_t captured = static_cast<uint32_t>(shot->getPixel({x, y})) & 0xFFFFFF;
                    // The increment runs only for differing pixels, so every mismatch is counted
                    // but only the first one of a frame is described.
                    if (onScreen != captured && mismatches++ == 0) {
                        std::ostringstream s;
                        s << "(" << x << ", " << y << "): window " << std::hex << onScreen << " capture " << captured;
                        first = s.str();
                    }
                }
            XDestroyImage(picture);
        } while (mismatches != 0 && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(mismatches, 0) << first;
        // Two equally blank pictures would pass the comparison, so this pins one drawn pixel: (5,
        // 30) shows image pixel (0, 0), whose red and green are 0 and whose blue is 0x80.
        EXPECT_EQ(shot->getPixel({5, 30}) & 0xFFFFFF, 0x80);
        XCloseDisplay(display);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
