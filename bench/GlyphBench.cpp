// 2,000 IPAGothic kanji at 32 pixels through the glyph renderer against
// FreeType's own FT_Load_Char + FT_Render_Glyph with the same flags and size
// request, in the same run: cold (a fresh colour every iteration, so that
// every glyph is drawn), cold with outline 2 and shadow 2, and warm (every
// glyph from the cache). The counter "ratio" is ours / FreeType.
#include "foundation/CFile.h"
#include "foundation/EngineCharset.h"
#include "tests/graphics/MemoryRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CFreeTypeFont.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <memory>
#include <vector>

using namespace tolvane;

namespace {

const char* const IPAG = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int SIZE = 32;
constexpr int GLYPHS = 2000;

// The first 2,000 CJK ideographs the face has.
std::vector<uint32_t> kanji(FT_Face face)
{
    std::vector<uint32_t> codes;
    for (uint32_t c = 0x4E00; codes.size() < GLYPHS && c < 0xA000; ++c)
        if (FT_Get_Char_Index(face, c) != 0)
            codes.push_back(c);
    return codes;
}

struct Peer {
    Peer()
    {
        FT_Init_FreeType(&library);
        FT_New_Face(library, IPAG, 0, &face);
        FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_CELL, 0, SIZE * 64, 0, 0};
        FT_Request_Size(face, &request);
        codes = kanji(face);
    }
    ~Peer()
    {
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
};

template <typename F>
double timed(F&& work)
{
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void glyphs(benchmark::State& state, int outline, int shadow, bool warm)
{
    Peer peer;
    auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFile>());
    font->setCharset(CHARSET_UTF8);
    CFontRenderer renderer({font}, std::make_shared<test::MemoryRenderer>());
    renderer.setCharset(CHARSET_UTF8);
    if (renderer.setFont(IPAG, SIZE, false, false) || peer.codes.size() != GLYPHS) {
        state.SkipWithError("IPAGothic is not installed");
        return;
    }
    renderer.setOutline(outline);
    renderer.setShadow(shadow);
    // Colours no other benchmark uses, one per iteration when cold.
    int32_t colour = 0x010000 * (outline * 16 + shadow * 4 + warm);
    if (warm)
        for (uint32_t code : peer.codes)
            renderer.render(code, colour, 0, 0x202020);

    double ours = 0;
    double theirs = 0;
    int64_t turn = 0;
    for (auto _ : state) {
        if (!warm)
            ++colour;
        // Turn about first, so that neither side always finds the font's
        // data warm from the other.
        // state.iterations() stays 0 inside the loop: count the turns.
        const bool peerFirst = (turn++ & 1) != 0;
        double peerTime = 0;
        if (peerFirst)
            peerTime = timed([&] { peer.renderAll(); });
        const double mine = timed([&] {
            for (uint32_t code : peer.codes)
                benchmark::DoNotOptimize(renderer.render(code, colour, 0, 0x202020));
        });
        if (!peerFirst)
            peerTime = timed([&] { peer.renderAll(); });
        ours += mine;
        theirs += peerTime;
        state.SetIterationTime(mine);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * GLYPHS);
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["freetype_ms"] = theirs / n * 1e3;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

} // namespace

// Cold runs keep every picture they draw: a fixed count bounds their memory.
BENCHMARK_CAPTURE(glyphs, cold, 0, 0, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(glyphs, cold_outline2_shadow2, 2, 2, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);
BENCHMARK_CAPTURE(glyphs, warm, 0, 0, true)->UseManualTime()->Unit(benchmark::kMillisecond);
