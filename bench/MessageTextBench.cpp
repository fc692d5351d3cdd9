// "print" of a 400-character page of distinct kanji (IPAGothic, 20 pixels)
// into the core's message layer, timed until the next frame is presented,
// against FreeType's own FT_Load_Char + FT_Render_Glyph of the same
// characters at the same size, in turns in the same run. Every iteration
// prints in a colour of its own, so that every glyph is drawn afresh (a
// cold cache). Two stages: the software renderer (goal: at most twice
// FreeType) and the GPU renderer on llvmpipe, for the record. "ratio" is
// ours / FreeType.
#include "core/CTolvane.h"
#include "foundation/CFileFactory.h"
#include "foundation/CScriptBlock.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/EngineCharset.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/CStage.h"
#include "platform/CNullPresenter.h"
#include "text/CLinkableTextLayer.h"
#include "text/CMessageLayerFactory.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

const char* const IPAG = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int SIZE = 20;
constexpr int CHARACTERS = 400;
constexpr int W = 640, H = 480;

std::string utf8(uint32_t c)
{
    std::string s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
}

struct Peer {
    Peer()
    {
        FT_Init_FreeType(&library);
        if (FT_New_Face(library, IPAG, 0, &face) != 0) {
            face = nullptr;
            return;
        }
        FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_CELL, 0, SIZE * 64, 0, 0};
        FT_Request_Size(face, &request);
        for (uint32_t c = 0x4E00; codes.size() < CHARACTERS && c < 0xA000; ++c)
            if (FT_Get_Char_Index(face, c) != 0)
                codes.push_back(c);
        for (uint32_t c : codes)
            text += utf8(c);
    }
    ~Peer()
    {
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    void renderAll()
    {
        for (uint32_t code : codes) {
            FT_Load_Char(face, code, FT_LOAD_NO_HINTING);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<uint32_t> codes;
    std::string text;
};

template <typename F>
double timed(F&& work)
{
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The real subsystems with a stage over the given renderer; game files are
// plain files.
class CBenchServices : public CTolvaneServices {
public:
    explicit CBenchServices(std::shared_ptr<IGraphicsRenderer> renderer) : m_renderer(std::move(renderer)) {}
    std::shared_ptr<CStage> createStage(CGameWindow* window) override
    {
        auto stage = std::make_shared<CStage>(window, std::make_shared<CMessageLayerFactory>(), m_renderer);
        stage->fileFactory = std::make_shared<CFileFactory>();
        // The first message layer again, its fonts reading files now.
        stage->messageLayers.clear();
        stage->currentMessageLayer.reset();
        stage->changeMessageLayer("", 0);
        return stage;
    }

private:
    std::shared_ptr<IGraphicsRenderer> m_renderer;
};

std::shared_ptr<CGpuRenderer> gpu()
{
    static std::shared_ptr<CGpuRenderer> renderer = [] {
        setenv("EGL_PLATFORM", "surfaceless", 0);
        auto r = std::make_shared<CGpuRenderer>();
        return r->initializeHeadless(W, H, CGlDevice::Api::DESKTOP_GL21) ? nullptr : r;
    }();
    return renderer;
}

void printPage(benchmark::State& state, bool onGpu)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Peer peer;
    if (!peer.face || peer.codes.size() != CHARACTERS) {
        state.SkipWithError("IPAGothic is not installed");
        return;
    }
    std::shared_ptr<IGraphicsRenderer> renderer;
    if (onGpu) {
        renderer = gpu();
        if (!renderer) {
            state.SkipWithError("no EGL display");
            return;
        }
    } else {
        auto soft = std::make_shared<CGdiRenderer>(std::make_shared<CNullPresenter>(W, H));
        if (soft->initialize(nullptr)) {
            state.SkipWithError("no software renderer");
            return;
        }
        renderer = soft;
    }
    setEngineCharset(CHARSET_UTF8);
    CDynamicVariables::getInstance()->setValue("ini.Width", int32_t(W));
    CDynamicVariables::getInstance()->setValue("ini.Height", int32_t(H));
    {
        CTolvane core(nullptr, std::make_shared<CBenchServices>(renderer));
        core.charsetIsUtf8 = 1;
        std::shared_ptr<CLinkableTextLayer> layer = core.stage->currentMessageLayer;
        if (!layer) {
            state.SkipWithError("no message layer");
            return;
        }
        layer->setCharset(CHARSET_UTF8);
        CTextLayer::CProperty& p = layer->getProperty();
        p.face = p.rubyface = IPAG;
        p.size = SIZE;
        p.left = 20;
        p.top = 10;
        p.width = 600;
        p.height = 460;
        CStage& stage = *core.stage;
        const CScriptBlock print("print", "data", peer.text, 1);
        // Colours no other run of the process uses, repetitions included:
        // the glyph cache outlives the core.
        static int32_t softwareColour = 0x200000, gpuColour = 0x400000;
        int32_t& colour = onGpu ? gpuColour : softwareColour;
        // The peer opens its face before it is timed: so does the layer,
        // with one untimed print (in a colour no run repeats).
        p.color = ++colour;
        core.executeTag(false, print);
        stage.update();
        stage.draw();
        double ours = 0;
        double theirs = 0;
        double printTime = 0;
        int32_t placed = 0;
        int64_t turn = 0;
        for (auto _ : state) {
            layer->clear();
            p.color = ++colour;
            // state.iterations() stays 0 inside the loop: count the turns.
            const bool peerFirst = (turn++ & 1) != 0;
            double peerTime = 0;
            if (peerFirst)
                peerTime = timed([&] { peer.renderAll(); });
            double printing = 0;
            const double mine = timed([&] {
                printing = timed([&] { core.executeTag(false, print); });
                stage.update();
                stage.draw();
                if (onGpu)
                    gpu()->getDevice().finish();
            });
            printTime += printing;
            if (!peerFirst)
                peerTime = timed([&] { peer.renderAll(); });
            placed = layer->getSerialCounter();
            ours += mine;
            theirs += peerTime;
            state.SetIterationTime(mine);
        }
        const double n = static_cast<double>(state.iterations());
        state.counters["characters"] = placed;
        state.counters["ours_ms"] = ours / n * 1e3;
        // Of which the tag itself: layout and glyphs, before the frame.
        state.counters["print_ms"] = printTime / n * 1e3;
        state.counters["freetype_ms"] = theirs / n * 1e3;
        state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    }
    CDynamicVariables::destroyInstance();
}

} // namespace

// Cold runs keep every picture they draw: a fixed count bounds their memory.
BENCHMARK_CAPTURE(printPage, software, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(printPage, gpu_llvmpipe, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
