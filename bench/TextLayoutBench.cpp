// A 400-character Japanese page (kana, kanji, hanging and pulled-down
// punctuation, 10 ruby blocks, an indent) in IPAGothic at 24 pixels with a
// warm glyph cache:
// - layout: CTextLayer::addText + layoutLines against Pango laying out the
//   same UTF-8 text at the same pixel size and width (one pangoft2 font
//   map), in turns in the same run; "ratio" is ours / Pango.
// - draw: the laid-out page drawn per frame by the GPU renderer on llvmpipe
//   against the software renderer, in turns; "ratio" is GPU / software.
// - drawPageSteps: a GPU frame of the page step by step, and the empty
//   frame (the clear alone).
// - drawPageAsOnePicture: the page as one composed picture on the GPU (the
//   floor of any cache of it) against the software renderer's page.
// The atlas pages are made by the GPU renderer (its surfaces are system
// memory surfaces too), so that both renderers draw the same pages.
#include "bench/BenchPage.h"
#include "foundation/CFile.h"
#include "foundation/EngineCharset.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/ILayer.h"
#include "graphics/ISurface.h"
#include "platform/CNullPresenter.h"
#include "tests/graphics/MemoryRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CFreeTypeFont.h"
#include "text/CTextLayer.h"

#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace tolvane;

namespace {

const char* const IPAG = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int SIZE = 24;
constexpr int WIDTH = 600;
constexpr int W = 640, H = 480;

using benchpage::page;
using benchpage::plainText;


template <typename F>
double timed(F&& work)
{
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The GPU renderer of the whole run; it makes every atlas page.
std::shared_ptr<CGpuRenderer> gpu()
{
    static std::shared_ptr<CGpuRenderer> renderer = [] {
        setenv("EGL_PLATFORM", "surfaceless", 0);
        auto r = std::make_shared<CGpuRenderer>();
        return r->initializeHeadless(W, H, CGlDevice::Api::DESKTOP_GL21) ? nullptr : r;
    }();
    return renderer;
}

std::unique_ptr<CTextLayer> makeLayer(const std::shared_ptr<IGraphicsRenderer>& atlasRenderer,
                                      const std::shared_ptr<IGraphicsRenderer>& layerRenderer)
{
    setEngineCharset(CHARSET_UTF8);
    auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFile>());
    font->setCharset(CHARSET_UTF8);
    auto fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, atlasRenderer);
    auto layer = std::make_unique<CTextLayer>(fonts, layerRenderer);
    layer->setCharset(CHARSET_UTF8);
    CTextLayer::CProperty& p = layer->getProperty();
    p.face = p.rubyface = IPAG;
    p.size = SIZE;
    p.rubysize = 12;
    p.width = WIDTH;
    p.height = 2000;
    p.left = 20;
    p.top = 10;
    return layer;
}

size_t fill(CTextLayer& layer)
{
    layer.clear();
    layer.unindent(-1);
    layer.setIndent({{"「", "」"}}, 0, false, false);
    for (const auto& [base, ruby] : page()) {
        if (ruby.empty())
            layer.addTextPlain(base.c_str());
        else
            layer.addChar(base, ruby);
    }
    layer.layoutLines();
    return layer.getLines().size();
}

struct Pango {
    Pango()
    {
        map = pango_ft2_font_map_new();
        context = pango_font_map_create_context(map);
        layout = pango_layout_new(context);
        PangoFontDescription* font = pango_font_description_from_string("IPAGothic");
        pango_font_description_set_absolute_size(font, SIZE * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        pango_layout_set_width(layout, WIDTH * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    ~Pango()
    {
        g_object_unref(layout);
        g_object_unref(context);
        g_object_unref(map);
    }
    int run(const std::string& text)
    {
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        benchmark::DoNotOptimize(logical);
        return pango_layout_get_line_count(layout);
    }
    PangoFontMap* map;
    PangoContext* context;
    PangoLayout* layout;
};

void layoutPage(benchmark::State& state)
{
    std::shared_ptr<IGraphicsRenderer> atlas = gpu();
    if (!atlas)
        atlas = std::make_shared<test::MemoryRenderer>();
    auto layer = makeLayer(atlas, std::make_shared<test::MemoryRenderer>());
    const std::string text = plainText();
    Pango pango;
    // Warm: the glyph cache and Pango's font caches.
    size_t lines = fill(*layer);
    int pangoLines = pango.run(text);
    if (layer->getSerialCounter() < 400) {
        state.SkipWithError("IPAGothic is not installed");
        return;
    }
    double ours = 0, theirs = 0;
    // Counted here: state.iterations() stays 0 inside the loop.
    int64_t turn = 0;
    for (auto _ : state) {
        const bool peerFirst = (turn++ & 1) != 0;
        double peer = 0;
        if (peerFirst)
            peer = timed([&] { pango.run(text); });
        const double mine = timed([&] { benchmark::DoNotOptimize(fill(*layer)); });
        if (!peerFirst)
            peer = timed([&] { pango.run(text); });
        ours += mine;
        theirs += peer;
        state.SetIterationTime(mine);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["characters"] = layer->getSerialCounter();
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["pango_lines"] = pangoLines;
    state.counters["ours_us"] = ours / n * 1e6;
    state.counters["pango_us"] = theirs / n * 1e6;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(layoutPage)->UseManualTime()->Unit(benchmark::kMicrosecond);

void drawFrame(IGraphicsRenderer& r, CTextLayer& layer)
{
    r.beginFrame();
    r.clear();
    layer.update(CMatrix2D(), 1);
    layer.draw(CMatrix2D(), 1);
    layer.commitChanges();
    r.endFrame();
}

// Times gpuFrame against the software renderer drawing the page; "ratio" is
// GPU / software. Both layers draw from the process's one set of glyph
// pages. The software renderer locks a page to read it, and the GPU then
// uploads that page again; a game has one renderer and never pays that. So
// the software frames run in blocks between the GPU's, each block followed
// by an untimed GPU frame that takes the uploads. Blocks also keep a
// software frame from running right after a GPU frame, about a third slower
// in caches llvmpipe's threads have just used.
template <typename F>
void againstSoftware(benchmark::State& state, const std::shared_ptr<CGpuRenderer>& g, F&& gpuFrame)
{
    auto soft = std::make_shared<CGdiRenderer>(std::make_shared<CNullPresenter>(W, H));
    soft->initialize(nullptr);
    auto onSoft = makeLayer(g, soft);
    fill(*onSoft);
    gpuFrame();
    drawFrame(*soft, *onSoft);
    constexpr int BLOCK = 32;
    double ours = 0, theirs = 0;
    int64_t softwareFrames = 0;
    // Counted here: state.iterations() stays 0 inside the loop, which ran a
    // block before every GPU frame.
    int64_t frame = 0;
    for (auto _ : state) {
        if (frame++ % BLOCK == 0) {
            for (int i = 0; i < BLOCK; ++i)
                theirs += timed([&] { drawFrame(*soft, *onSoft); });
            softwareFrames += BLOCK;
            gpuFrame();
        }
        const double mine = timed(gpuFrame);
        ours += mine;
        state.SetIterationTime(mine);
    }
    const double n = static_cast<double>(state.iterations());
    theirs = softwareFrames > 0 ? theirs / static_cast<double>(softwareFrames) * n : 0;
    state.counters["gpu_us"] = ours / n * 1e6;
    state.counters["software_us"] = theirs / n * 1e6;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void drawPage(benchmark::State& state)
{
    auto g = gpu();
    if (!g) {
        state.SkipWithError("no EGL display");
        return;
    }
    auto onGpu = makeLayer(g, g);
    fill(*onGpu);
    againstSoftware(state, g, [&] {
        drawFrame(*g, *onGpu);
        g->getDevice().finish();
    });
}
BENCHMARK(drawPage)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Where a GPU frame of the page goes, in microseconds of each step up to
// glFinish; argument 1 draws no layer (the empty frame: the clear and
// llvmpipe handing a scene to its threads and waiting for them).
void drawPageSteps(benchmark::State& state)
{
    auto g = gpu();
    if (!g) {
        state.SkipWithError("no EGL display");
        return;
    }
    auto layer = makeLayer(g, g);
    fill(*layer);
    drawFrame(*g, *layer);
    g->getDevice().finish();
    const bool empty = state.range(0) != 0;
    using Clock = std::chrono::steady_clock;
    double steps[6] = {};
    for (auto _ : state) {
        Clock::time_point t[7];
        t[0] = Clock::now();
        g->beginFrame();
        t[1] = Clock::now();
        g->clear();
        t[2] = Clock::now();
        if (!empty)
            layer->update(CMatrix2D(), 1);
        t[3] = Clock::now();
        if (!empty)
            layer->draw(CMatrix2D(), 1);
        layer->commitChanges();
        t[4] = Clock::now();
        g->endFrame();
        t[5] = Clock::now();
        g->getDevice().finish();
        t[6] = Clock::now();
        for (int i = 0; i < 6; ++i)
            steps[i] += std::chrono::duration<double>(t[i + 1] - t[i]).count();
        state.SetIterationTime(std::chrono::duration<double>(t[6] - t[0]).count());
    }
    const double n = static_cast<double>(state.iterations());
    const char* const names[6] = {"begin_us", "clear_us", "update_us", "draw_us", "end_us", "finish_us"};
    for (int i = 0; i < 6; ++i)
        state.counters[names[i]] = steps[i] / n * 1e6;
}
BENCHMARK(drawPageSteps)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The least a GPU frame of the page could cost if the page were kept as one
// composed picture: the clear, one quad of the page's size (600 x 420, with
// the same share of clear, half-covered and solid pixels as text) and
// glFinish, against the software renderer drawing the page itself; "ratio"
// is GPU / software.
void drawPageAsOnePicture(benchmark::State& state)
{
    auto g = gpu();
    if (!g) {
        state.SkipWithError("no EGL display");
        return;
    }
    constexpr int PW = 600, PH = 420;
    auto picture = g->createSurface();
    picture->allocate(PW, PH, ISurface::FORMAT_ARGB32, 0);
    picture->lock();
    for (int y = 0; y < PH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(picture->getRow(y));
        for (int x = 0; x < PW; ++x)
            row[x] = (x * 7 + y * 13) % 5 == 0 ? 0xff202020u : (x + y) % 3 ? 0x80ffffffu : 0;
    }
    auto layer = g->createLayer();
    layer->setSurface(picture);
    layer->setLeft(20);
    layer->setTop(10);
    auto* object = dynamic_cast<CDisplayObject*>(layer.get());
    againstSoftware(state, g, [&] {
        g->beginFrame();
        g->clear();
        object->update(CMatrix2D(), 1);
        object->draw(CMatrix2D(), 1);
        object->commitChanges();
        g->endFrame();
        g->getDevice().finish();
    });
}
BENCHMARK(drawPageAsOnePicture)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
