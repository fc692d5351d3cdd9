// Draws a test pattern through the software renderer into a window: colour
// bars, a layer in each blend mode over a checkerboard, a tiled picture and
// a scaled gradient. With --png it also writes the frame the window shows.
//
//   tolvane-test-pattern [--width W] [--height H] [--png FILE] [--seconds S] [--hidden]
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CPng.h"
#include "graphics/CSurface.h"
#include "graphics/Rasteriser.h"
#include "platform/CSdlRuntime.h"
#include "platform/CSdlSurfacePresenter.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// Composes a fixed picture directly in the renderer's target, back to front, and repeats it until
// the time is up. drawPattern builds each element in a small surface from makeSurface, sets single
// pixels with put where needed, and clips the target rectangle to the screen before copying or
// blending. Nearly all sizes follow from the frame's width and height. main surrounds this with
// starting and stopping SDL and can save the last frame through writePng. makeSurface returns null
// when the allocation fails.
std::shared_ptr<CSurface> makeSurface(int w, int h, int format)
{
    auto s = CSurface::create();
    if (s->allocate(w, h, format, 0))
        return nullptr;
    return s;
}

// Stores a 4-byte pixel with alpha in its top 8 bits. x and y are not checked, so they have to lie
// inside the surface.
void put(ISurface& s, int x, int y, uint32_t v)
{
    std::memcpy(s.getRow(y) + x * 4, &v, 4);
}

void drawPattern(CGdiRenderer& renderer)
{
    ISurface& frame = *renderer.getRenderTarget();
    const int w = frame.getWidth(), h = frame.getHeight();
    TRect<int> screen(0, 0, w, h);

    // Checkerboard under everything, tiled from one 32 x 32 cell.
    auto cell = makeSurface(32, 32, ISurface::FORMAT_RGB32);
    // A pixel is dark when exactly one coordinate is below 16: (20,3) is dark, (3,3) light. This
    // gives 16-pixel squares that join up when the cell is tiled.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            put(*cell, x, y, ((x < 16) != (y < 16)) ? 0xFF606060 : 0xFFA0A0A0);
    tileSurface(frame, *cell);

    // Colour bars along the top quarter.
    const uint32_t bars[] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                             0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
    // Rounded down, so a width of 645 gives bars of 80 and leaves 5 columns of checkerboard at the
    // right. The minimum of 1 keeps the surface from being empty in windows narrower than 8.
    int barWidth = std::max(1, w / 8);
    for (int i = 0; i < 8; ++i) {
        auto bar = makeSurface(barWidth, std::max(1, h / 4), ISurface::FORMAT_RGB32);
        bar->fill(bars[i]);
        // In such a narrow window the later bars start beyond the right edge, and clipping to the
        // screen takes care of them.
        copyRect(frame, *bar, intersectBlitRect({i * barWidth, 0, barWidth, h / 4}, screen));
    }

    // One soft disc per blend mode in the middle band.
    int size = std::max(8, std::min(w / 6, h / 3));
    auto disc = makeSurface(size, size, ISurface::FORMAT_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Maps pixel centres to the range -1 to 1, symmetrical about the middle: with size 8,
            // column 0 gives -0.875 and column 7 gives 0.875.
            float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            // Opaque out to half the radius, then fading to 0 at the rim. At r = 0.75 the result
            // is 127; at r = 0.25 it is 382, which is cut to 255 below.
            int a = r >= 1 ? 0 : static_cast<int>((1 - r) * 2 * 255);
            uint32_t rgb = 0x00E08020;
            if (x < size / 8 && y < size / 8)
                rgb = 0x0000FF00; // the key colour shows as holes in colour-key mode
            // The limit has to be applied before the shift, since a value above 255 does not fit
            // in the 8 alpha bits.
            put(*disc, x, y, static_cast<uint32_t>(std::min(a, 255)) << 24 | rgb);
        }
    // Divides the width into five equal columns and centres a disc in each: at 640 the centres are
    // 64, 192, 320, 448 and 576. With the 106-pixel disc of a 640 x 360 window, the first one
    // starts at x = 11.
    for (int mode = 0; mode < 5; ++mode) {
        int x = (mode * 2 + 1) * w / 10 - size / 2;
        // The key 0x00FF00 has to stay equal to the colour put into the disc's corner above.
        blendRect(frame, *disc, intersectBlitRect({x, h / 4 + 8, size, size}, screen), mode, true,
                  mode == 0 ? 255 : 200, 0x00FF00, false);
    }

    // A 4 x 1 gradient stretched over the bottom band.
    auto ramp = makeSurface(4, 1, ISurface::FORMAT_RGB32);
    const uint32_t stops[] = {0xFF000000, 0xFF0000FF, 0xFFFF0000, 0xFFFFFFFF};
    for (int i = 0; i < 4; ++i)
        put(*ramp, i, 0, stops[i]);
    int bandHeight = std::max(1, h / 6);
    auto band = makeSurface(w, bandHeight, ISurface::FORMAT_RGB32);
    // Stretched in a surface of its own first, so that the copy into the frame can be clipped like
    // the others. At a height of 360 the band is 60 rows, from 300 to the bottom.
    scaleSurface(*ramp, 0, 0, 4, 1, *band, w, bandHeight);
    copyRect(frame, *band, intersectBlitRect({0, h - bandHeight, w, bandHeight}, screen));
}

// True on failure. pixels must hold w * h values without gaps between rows.
bool writePng(const std::string& path, const std::vector<uint32_t>& pixels, int w, int h)
{
    // The engine's own encoder, over a surface holding the pixels.
    auto surface = CSurface::create();
    if (surface->allocate(w, h, ISurface::FORMAT_RGB32, 0))
        return true;
    surface->lock();
    // Copied row by row, because the surface decides where each of its rows begins.
    for (int y = 0; y < h; ++y)
        std::memcpy(surface->getRow(y), pixels.data() + size_t(y) * w, size_t(w) * 4);
    std::vector<uint8_t> bytes;
    return CPng().savePlain(surface, bytes, -1) ||
           writeFileAtomically(path, bytes.data(), bytes.size(), CHARSET_UTF8);
}

} // namespace

int main(int argc, char** argv)
{
    int width = 640, height = 360;
    // With 0 seconds the loop in main still draws one frame, as it tests the time only at its end.
    double seconds = 0;
    bool hidden = false;
    std::string pngPath;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Without a following argument a value option matches nothing and falls through to the
        // usage text.
        bool more = i + 1 < argc;
        if (a == "--width" && more)
            width = std::atoi(argv[++i]);
        else if (a == "--height" && more)
            height = std::atoi(argv[++i]);
        else if (a == "--png" && more)
            pngPath = argv[++i];
        else if (a == "--seconds" && more)
            seconds = std::atof(argv[++i]);
        else if (a == "--hidden")
            hidden = true;
        else {
            std::fprintf(stderr, "usage: %s [--width W] [--height H] [--png FILE] [--seconds S] [--hidden]\n",
                         argv[0]);
            return 2;
        }
    }
    if (CSdlRuntime::start(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS)) {
        std::fprintf(stderr, "video: %s\n", CSdlRuntime::lastError().c_str());
        return 1;
    }
    int status = 0;
    {
        // The presenter and renderer belong to the inner block so that they are destroyed before
        // SDL is stopped. Failures set status instead of returning, for the same reason.
        auto presenter = std::make_shared<CSdlSurfacePresenter>();
        if (presenter->createWindow("Tolvane test pattern", width, height, !hidden)) {
            std::fprintf(stderr, "window: %s\n", presenter->lastError().c_str());
            status = 1;
        } else {
            auto renderer = std::make_shared<CGdiRenderer>(presenter);
            if (renderer->initialize(presenter->getWindow())) {
                std::fprintf(stderr, "the renderer found no drawable area\n");
                status = 1;
            } else {
                auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
                do {
                    renderer->beginFrame();
                    renderer->clear();
                    // Drawn anew each round because clear has just wiped the target.
                    drawPattern(*renderer);
                    renderer->endFrame();
                    std::this_thread::sleep_for(std::chrono::milliseconds(16));
                } while (std::chrono::steady_clock::now() < end);
                std::vector<uint32_t> shown;
                int w = 0, h = 0;
                // Comes after the last endFrame and inside the block, while the window still
                // exists. If readBack fails, writePng is not called with an unfilled buffer.
                if (!pngPath.empty() && (presenter->readBack(shown, w, h) || writePng(pngPath, shown, w, h))) {
                    std::fprintf(stderr, "could not write %s\n", pngPath.c_str());
                    status = 1;
                }
            }
        }
    }
    // Takes the same flags as the start call and is reached whenever that call succeeded.
    CSdlRuntime::stop(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS);
    return status;
}
