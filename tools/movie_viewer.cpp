// Plays a movie in a window through the software renderer: a layer movie
// (motion images or Ogg Theora, chosen as the video tag does) in a layer over
// a checkerboard, or a full-window movie fitted on black. With --png it
// writes the frame the window shows once the given time has passed.
//
//   tolvane-movie-viewer (--layer FILE | --full FILE) [--width W] [--height H]
//                        [--seconds S] [--png FILE] [--loop] [--hidden]
#include "foundation/CFile.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CPng.h"
#include "graphics/CSurface.h"
#include "graphics/ILayer.h"
#include "graphics/Rasteriser.h"
#include "media/CMja.h"
#include "media/CTheora.h"
#include "media/CVideo.h"
#include "platform/CMovieDecoder.h"
#include "platform/CSdlRuntime.h"
#include "platform/CSdlSurfacePresenter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// Shows one surface through one layer, whichever kind of movie is played. A layer movie is handed
// the surface when it is opened and is driven by update(), while for a full-window movie main
// copies each decoded picture into the surface itself; positioning, drawing and the final
// read-back then follow the same loop. SDL has to be running before the window is created and may
// stop only after the window's objects are gone, which is why main keeps them in an inner block.
// writePng copies the shown pixels into a surface, encodes it and returns true on failure.
bool writePng(const std::string& path, const std::vector<uint32_t>& pixels, int w, int h)
{
    auto surface = CSurface::create();
    if (surface->allocate(w, h, ISurface::FORMAT_RGB32, 0))
        return true;
    surface->lock();
    for (int y = 0; y < h; ++y)
        std::memcpy(surface->getRow(y), pixels.data() + size_t(y) * size_t(w), size_t(w) * 4);
    std::vector<uint8_t> bytes;
    return CPng().savePlain(surface, bytes, -1) || writeFileAtomically(path, bytes.data(), bytes.size(), CHARSET_UTF8);
}

// Covers the frame with a grey checkerboard as a backdrop. If the cell cannot be allocated, the
// frame stays as it was cleared.
void checkerboard(ISurface& frame)
{
    auto cell = CSurface::create();
    if (cell->allocate(32, 32, ISurface::FORMAT_RGB32, 0))
        return;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The tone depends on whether exactly one coordinate lies in the first half: (0,0)
            // gives the light grey, (16,0) the dark one. The squares are 16 pixels wide, and the
            // 32-pixel cell repeats without a seam.
            const uint32_t v = ((x < 16) != (y < 16)) ? 0xFF606060u : 0xFFA0A0A0u;
            std::memcpy(cell->getRow(y) + x * 4, &v, 4);
        }
    tileSurface(frame, *cell);
}

} // namespace

int main(int argc, char** argv)
{
    int width = 640, height = 360;
    double seconds = 1.0;
    bool hidden = false, loop = false;
    std::string layerPath, fullPath, pngPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that lacks its value matches no branch below and ends up in the last else,
        // like an unknown one.
        const bool more = i + 1 < argc;
        if (a == "--width" && more)
            width = std::atoi(argv[++i]);
        else if (a == "--height" && more)
            height = std::atoi(argv[++i]);
        else if (a == "--seconds" && more)
            seconds = std::atof(argv[++i]);
        else if (a == "--png" && more)
            pngPath = argv[++i];
        else if (a == "--layer" && more)
            layerPath = argv[++i];
        else if (a == "--full" && more)
            fullPath = argv[++i];
        else if (a == "--loop")
            loop = true;
        else if (a == "--hidden")
            hidden = true;
        else
            layerPath.clear(), fullPath.clear(), i = argc;
    }
    // Equal means both or neither were given. A bad argument also lands here, because the last
    // else clears both paths and ends the loop by setting i to argc.
    if (layerPath.empty() == fullPath.empty()) {
        std::fprintf(stderr,
                     "usage: %s (--layer FILE | --full FILE) [--width W] [--height H] [--seconds S] [--png FILE] "
                     "[--loop] [--hidden]\n",
                     argv[0]);
        return 2;
    }
    if (CSdlRuntime::start(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS)) {
        std::fprintf(stderr, "video: %s\n", CSdlRuntime::lastError().c_str());
        return 1;
    }
    int status = 0;
    {
        // From here on failures only set status instead of returning, so that the block is left
        // normally and CSdlRuntime::stop is reached.
        auto presenter = std::make_shared<CSdlSurfacePresenter>();
        std::shared_ptr<CGdiRenderer> renderer;
        if (presenter->createWindow("Tolvane movie viewer", width, height, !hidden)) {
            std::fprintf(stderr, "window: %s\n", presenter->lastError().c_str());
            status = 1;
        } else {
            renderer = std::make_shared<CGdiRenderer>(presenter);
            if (renderer->initialize(presenter->getWindow())) {
                std::fprintf(stderr, "the renderer found no drawable area\n");
                status = 1;
            }
        }
        std::shared_ptr<IVideoLayer> source;
        std::unique_ptr<CMovieDecoder> decoder;
        std::shared_ptr<ILayer> layer;
        std::shared_ptr<ISurface> surface;
        if (status == 0) {
            layer = renderer->createLayer();
            surface = renderer->createSurface();
            // The layer keeps this one surface for the whole run; new pictures change its contents
            // and size, not the object.
            layer->setSurface(surface);
            if (!layerPath.empty()) {
                auto file = std::make_shared<CFile>();
                if (file->open(layerPath)) {
                    std::fprintf(stderr, "cannot open %s\n", layerPath.c_str());
                    status = 1;
                } else {
                    // Motion images first, then Theora, as the video tag tries them.
                    std::shared_ptr<IVideoLayer> mja = CMja::create();
                    // open returns true on failure, so source is set only by the format that
                    // accepted the file. Theora is tried on the same file object, and only after
                    // motion images have refused it.
                    if (!mja->open(surface, file, loop)) {
                        source = mja;
                    } else {
                        std::shared_ptr<IVideoLayer> theora = CTheora::create();
                        if (!theora->open(surface, file, loop))
                            source = theora;
                    }
                    if (!source) {
                        std::fprintf(stderr, "%s is no movie this engine plays\n", layerPath.c_str());
                        status = 1;
                    }
                }
            } else {
                decoder = std::make_unique<CMovieDecoder>();
                if (decoder->open(fullPath, true)) {
                    std::fprintf(stderr, "再生に失敗しました。 %s\n", fullPath.c_str());
                    status = 1;
                }
            }
        }
        if (status == 0) {
            // The rectangle within the window that the full-window picture will cover. A layer
            // movie leaves it empty and is centred in the loop instead.
            const TRect<int> place =
                decoder ? CVideo::fitPicture(width, height, decoder->getVideoWidth(), decoder->getVideoHeight())
                        : TRect<int>();
            if (decoder) {
                // Set before start so that pictures are made in the fitted size; the loop only
                // positions them and does no scaling.
                decoder->setOutputSize(place.getWidth(), place.getHeight());
                decoder->start();
            }
            uint64_t sequence = 0;
            std::vector<uint8_t> picture;
            // The time runs from here, after the movie has been opened. The loop tests it at the
            // bottom, so even --seconds 0 shows one frame.
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            do {
                renderer->beginFrame();
                renderer->clear();
                if (source) {
                    // Painted straight into the render target, after clear and before the layer is
                    // drawn, so that it lies underneath.
                    checkerboard(*renderer->getRenderTarget());
                    source->update();
                    // Worked out again after each update, since the surface's size is known only
                    // from the movie. In a 640 pixel window a movie 320 wide starts at 160, and
                    // one 800 wide at -80, cut equally on both sides.
                    layer->setLeft(float((width - surface->getWidth()) / 2));
                    layer->setTop(float((height - surface->getHeight()) / 2));
                    layer->addChangeFlags(IDisplayObject::CHANGE_CONTENT);
                } else {
                    int w = 0, h = 0;
                    // sequence lives across frames so the decoder can tell which picture was taken
                    // last. When none is taken, allocate is not reached and the surface keeps the
                    // earlier picture, which is drawn again below.
                    if (decoder->takePicture(sequence, picture, w, h) &&
                        !surface->allocate(w, h, ISurface::FORMAT_RGB32, 0)) {
                        surface->lock();
                        // Rows are copied one by one because picture is tightly packed, w * 4
                        // bytes a row, while the surface places its own rows.
                        for (int y = 0; y < h; ++y)
                            std::memcpy(surface->getRow(y), picture.data() + size_t(y) * size_t(w) * 4,
                                        size_t(w) * 4);
                        layer->setLeft(float(place.getLeft()));
                        layer->setTop(float(place.getTop()));
                        layer->addChangeFlags(IDisplayObject::CHANGE_CONTENT);
                    }
                }
                // Until the first picture has arrived there may be nothing to draw, and the frame
                // shows only its background.
                if (surface->getWidth() > 0) {
                    layer->draw(CMatrix2D(), 1.0f);
                    layer->commitChanges();
                }
                renderer->endFrame();
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            } while (std::chrono::steady_clock::now() < end);
            // A decoding failure is reported without changing status, and a requested PNG is still
            // written.
            if (decoder && decoder->hasFailed())
                std::fprintf(stderr, "%s: %s\n", fullPath.c_str(), decoder->getError().c_str());
            std::vector<uint32_t> shown;
            int w = 0, h = 0;
            // Read after the last endFrame, so this is the final frame. readBack supplies both the
            // pixels and their size, and writePng runs only if it succeeded.
            if (!pngPath.empty() && (presenter->readBack(shown, w, h) || writePng(pngPath, shown, w, h))) {
                std::fprintf(stderr, "could not write %s\n", pngPath.c_str());
                status = 1;
            }
        }
        // Released by hand while surface and layer still exist. Left to the end of the block, they
        // would go after those two, as locals are destroyed in reverse order of declaration.
        source.reset();
        decoder.reset();
    }
    CSdlRuntime::stop(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS);
    return status;
}
