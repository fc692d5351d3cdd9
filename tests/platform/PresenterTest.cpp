/*
 * Checks that presented frames arrive pixel for pixel, first in a presenter that only keeps them
 * in memory, then in SDL windows, and last on the screen of a private X server. Test frames come
 * from one generator, whose fourth byte is garbage, and the results are compared with that byte
 * set to 0xFF. Calls return true on failure. SDL video has to run before a window is made and may
 * stop only after the presenter is gone, which the fixture and the inner scopes ensure.
 */
#include "platform/CNullPresenter.h"
#include "platform/CSdlRuntime.h"
#include "platform/CSdlSurfacePresenter.h"
#include "tests/platform/XvfbServer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// One compiler reports the address sanitizer through __has_feature, another through the macro
// tested below. The tests are nested because a compiler without __has_feature could not parse its
// use.
#define TOLVANE_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_LSAN 1
#endif
#if defined(TOLVANE_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

using namespace tolvane;

namespace {

// A frame of distinct blocks: each 8 x 8 block has its own colour, and the
// fourth byte holds garbage that must never show.
std::vector<uint32_t> pattern(int w, int h)
{
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t bx = static_cast<uint32_t>(x / 8), by = static_cast<uint32_t>(y / 8);
            // The pixel at (8, 0) has bx 1 and by 0, which gives red 37, green 0 and blue 29, or
            // 0x5A25001D. The odd factors keep the columns' red values distinct for up to 256
            // blocks.
            px[static_cast<size_t>(y) * w + x] = 0x5A000000u | (bx * 37 & 255) << 16 | (by * 53 & 255) << 8 |
                                                 ((bx + by) * 29 & 255);
        }
    return px;
}

const uint8_t* bytes(const std::vector<uint32_t>& px)
{
    return reinterpret_cast<const uint8_t*>(px.data());
}

TEST(NullPresenter, KeepsTheLastFrame)
{
    CNullPresenter p(16, 16);
    int w, h;
    EXPECT_FALSE(p.getClientSize(w, h));
    EXPECT_EQ(w, 16);
    auto frame = pattern(16, 16);
    // The fourth argument is the length of a row in bytes: 16 pixels of 4 bytes make 64.
    EXPECT_FALSE(p.present(bytes(frame), 16, 16, 64, nullptr, nullptr));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(p.getPixels()[i], frame[i] | 0xFF000000u) << i;
    EXPECT_EQ(p.getPresentCount(), 1);

    // A smaller frame stretches to the whole area.
    auto half = pattern(8, 8);
    // The two ends of the top row get colours of their own. At twice the size each fills a 2 x 2
    // square, so x 14 and 15 both lead back to column 7.
    half[0] = 0x112233;
    half[7] = 0x445566;
    EXPECT_FALSE(p.present(bytes(half), 8, 8, 32, nullptr, nullptr));
    EXPECT_EQ(p.getPixel(0, 0), 0xFF112233u);
    EXPECT_EQ(p.getPixel(1, 1), 0xFF112233u);
    EXPECT_EQ(p.getPixel(15, 0), 0xFF445566u);
    EXPECT_EQ(p.getPixel(14, 1), 0xFF445566u);

    // Areas are limited to the frame and the drawable area.
    PresentArea src{4, 4, 100, 100}, dst{10, 10, 4, 4};
    // The source reaches past the frame and is cut to it. Its first pixel, (4, 4), must appear at
    // the first pixel of the destination, (10, 10).
    EXPECT_FALSE(p.present(bytes(frame), 16, 16, 64, &src, &dst));
    EXPECT_EQ(p.getPixel(10, 10), frame[4 * 16 + 4] | 0xFF000000u);
    // It starts at x 20 in a frame 16 wide, so nothing is left after cutting, and that is a
    // failure.
    PresentArea outside{20, 0, 5, 5};
    EXPECT_TRUE(p.present(bytes(frame), 16, 16, 64, &outside, nullptr));
    EXPECT_TRUE(p.present(nullptr, 16, 16, 64, nullptr, nullptr));
    // Only the three successful calls count; the two refused ones leave the number alone.
    EXPECT_EQ(p.getPresentCount(), 3);

    CNullPresenter none(0, 5);
    EXPECT_TRUE(none.getClientSize(w, h));
    EXPECT_TRUE(none.present(bytes(frame), 16, 16, 64, nullptr, nullptr));
}

// Areas of the same size are copied row by row; the result is the nearest
// sampling rule's, pixel for pixel, with a pitch wider than the frame.
TEST(NullPresenter, SameSizeAreasMatchTheSamplingRule)
{
    struct Row {
        const char* what;
        PresentArea source, destination;
    } rows[] = {
        {"the whole frame", {0, 0, 20, 12}, {0, 0, 20, 12}},
        {"a part to another place", {3, 2, 7, 5}, {11, 6, 7, 5}},
        {"one pixel", {19, 11, 1, 1}, {0, 0, 1, 1}},
        {"one row at the bottom", {0, 11, 20, 1}, {0, 11, 20, 1}},
        {"stretched, for comparison", {2, 2, 5, 3}, {0, 0, 15, 9}},
    };
    // Each row carries three extra pixels with values of their own, so code that steps by the
    // width instead of the pitch reads wrong colours from the second row on.
    const int W = 20, H = 12, pitchPixels = 23;
    std::vector<uint32_t> frame(static_cast<size_t>(pitchPixels) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < pitchPixels; ++x)
            frame[static_cast<size_t>(y) * pitchPixels + x] = static_cast<uint32_t>(x * 0x01030507u + y * 0x11000000u);
    for (const Row& r : rows) {
        // A new presenter for every row starts with all pixels 0, so nothing from the row before
        // can pass for a result.
        CNullPresenter p(W, H);
        ASSERT_FALSE(p.present(bytes(frame), W, H, pitchPixels * 4, &r.source, &r.destination)) << r.what;
        const PresentArea &src = r.source, &dst = r.destination;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Pixels outside the destination must keep their initial 0, with the fourth byte
                // clear as well.
                uint32_t want = 0;
                if (x >= dst.x && y >= dst.y && x < dst.x + dst.width && y < dst.y + dst.height) {
                    // Division rounds down. In the stretched row, x 7 gives 2 + 7 * 5 / 15 = 4.
                    // With equal sizes the formula is a plain shift.
                    int sx = src.x + (x - dst.x) * src.width / dst.width;
                    int sy = src.y + (y - dst.y) * src.height / dst.height;
                    want = frame[static_cast<size_t>(sy) * pitchPixels + sx] | 0xFF000000u;
                }
                ASSERT_EQ(p.getPixel(x, y), want) << r.what << " at " << x << ", " << y;
            }
    }
}

class SdlPresenter : public testing::Test {
protected:
    // When the start fails, the fatal check keeps the test body from running without video.
    void SetUp() override { ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO)) << CSdlRuntime::lastError(); }
    void TearDown() override { CSdlRuntime::stop(CSdlRuntime::VIDEO); }
};

TEST_F(SdlPresenter, PresentsIntoItsOwnWindow)
{
    CSdlSurfacePresenter p;
    int w, h;
    // Before a window exists there is no size to report, so the call fails.
    EXPECT_TRUE(p.getClientSize(w, h));
    ASSERT_FALSE(p.createWindow("presenter", 64, 48, false)) << p.lastError();
    ASSERT_FALSE(p.getClientSize(w, h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    auto frame = pattern(64, 48);
    ASSERT_FALSE(p.present(bytes(frame), 64, 48, 256, nullptr, nullptr)) << p.lastError();
    std::vector<uint32_t> shown;
    // Reading back what the window holds tests the whole way, not just the return value of
    // present.
    ASSERT_FALSE(p.readBack(shown, w, h));
    ASSERT_EQ(shown.size(), frame.size());
    for (size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(shown[i], frame[i] | 0xFF000000u) << i;
}

TEST_F(SdlPresenter, StretchesAFrameOfAnotherSize)
{
    CSdlSurfacePresenter p;
    ASSERT_FALSE(p.createWindow("presenter", 128, 96, false)) << p.lastError();
    auto frame = pattern(64, 48);
    ASSERT_FALSE(p.present(bytes(frame), 64, 48, 256, nullptr, nullptr)) << p.lastError();
    std::vector<uint32_t> shown;
    int w, h;
    ASSERT_FALSE(p.readBack(shown, w, h));
    ASSERT_EQ(w, 128);
    // The middle of every block shows the block's colour.
    for (int by = 0; by < 6; ++by)
        for (int bx = 0; bx < 8; ++bx) {
            // Middles are compared because scaling may mix colours at block edges. Block (1, 0) is
            // read at (12, 4) in the frame and at (24, 8) in the window of twice the size.
            uint32_t want = frame[static_cast<size_t>(by * 8 + 4) * 64 + bx * 8 + 4] | 0xFF000000u;
            EXPECT_EQ(shown[static_cast<size_t>(by * 16 + 8) * 128 + bx * 16 + 8], want) << bx << "," << by;
        }
}

TEST_F(SdlPresenter, DrawsIntoAWindowMadeElsewhere)
{
    SDL_Window* window = SDL_CreateWindow("shell", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner scope ends the presenter before the window is checked.
        CSdlSurfacePresenter p(window);
        auto frame = pattern(32, 32);
        EXPECT_FALSE(p.present(bytes(frame), 32, 32, 128, nullptr, nullptr)) << p.lastError();
    }
    // The presenter leaves the window to its owner.
    EXPECT_NE(SDL_GetWindowID(window), 0u);
    SDL_DestroyWindow(window);
}

bool screenshot(const std::string& display, int x, int y, int w, int h, const std::string& path,
                std::vector<uint8_t>& rgb)
{
    // The root window is captured and cropped, so the picture holds what the server really shows.
    // The output has no header, just three bytes per pixel in the order red, green, blue.
    std::string command = "DISPLAY=" + display + " import -window root -crop " + std::to_string(w) + "x" +
                          std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                          " -depth 8 rgb:" + path + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(path, std::ios::binary);
    rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // A picture cut short at the edge of the screen has fewer bytes and counts as a failed
    // attempt.
    return rgb.size() == static_cast<size_t>(w) * h * 3;
}

TEST(SdlPresenterOnX, TheScreenShowsThePresentedFrame)
{
#if defined(TOLVANE_LSAN)
    // The X11 backend's libraries (the bus client among them) keep
    // allocations for the life of the process.
    __lsan::ScopedDisabler systemLibraries;
#endif
    xvfbtest::XvfbServer server;
    ASSERT_FALSE(server.start("320x240x24")) << server.problem();
    server.use();
    // SDL chooses its video driver when video starts, so this must be set first.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO)) << CSdlRuntime::lastError();
    {
        CSdlSurfacePresenter p;
        ASSERT_FALSE(p.createWindow("presenter", 160, 120, true)) << p.lastError();
        auto frame = pattern(160, 120);
        std::vector<uint8_t> rgb;
        bool same = false;
        // The process number keeps test runs going on at the same time from overwriting each
        // other's picture.
        std::string path = testing::TempDir() + "presenter-" + std::to_string(getpid()) + ".rgb";
        // The server maps the window asynchronously: present until the
        // screen shows it, for at most a minute.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!same && std::chrono::steady_clock::now() < deadline) {
            // Without handling events SDL would not learn of the window's mapping or its position.
            SDL_PumpEvents();
            ASSERT_FALSE(p.present(bytes(frame), 160, 120, 640, nullptr, nullptr)) << p.lastError();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int x = 0, y = 0;
            // The position is asked for on every pass, as the window may be placed only after it
            // is mapped.
            SDL_GetWindowPosition(static_cast<SDL_Window*>(p.getWindow()), &x, &y);
            // A failed capture is tried again until the deadline and does not end the test.
            if (!screenshot(server.display(), x, y, 160, 120, path, rgb))
                continue;
            same = true;
            for (size_t i = 0; i < frame.size() && same; ++i) {
                uint32_t v = frame[i];
                same = rgb[i * 3] == ((v >> 16) & 255) && rgb[i * 3 + 1] == ((v >> 8) & 255) &&
                       rgb[i * 3 + 2] == (v & 255);
            }
        }
        EXPECT_TRUE(same) << "the screenshot differs from the presented frame";
    }
    // Video stops while the server is still running, since the server object lives until the end
    // of the test. The variables then go back to headless values for tests that follow in this
    // process.
    CSdlRuntime::stop(CSdlRuntime::VIDEO);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
    unsetenv("XAUTHORITY");
}

} // namespace
