// Sixteen full-screen 1280 x 720 layers blended onto an opaque frame, ours
// against pixman's same operator on the same pixels in the same run. The
// benchmark's time is ours; the counters give pixman's time per frame and
// the ratio ours / pixman.
#include "graphics/CSurface.h"
#include "graphics/Rasteriser.h"
#include "tests/graphics/PixmanReference.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

using namespace tolvane;

namespace {

constexpr int W = 1280, H = 720, LAYERS = 16;

// Holds the same pictures twice, paired by index: layers with straight alpha for blendRect(),
// premultiplied for pixman, which expects colours already multiplied by alpha. Both frames start
// from the same colour.
struct Scene {
    std::vector<std::shared_ptr<CSurface>> layers;
    std::vector<std::vector<uint32_t>> premultiplied;
    std::shared_ptr<CSurface> frame;
    std::vector<uint32_t> pixmanFrame;
    Scene()
    {
        // The fixed seed gives the same pixels in every run, so times can be compared between
        // runs.
        std::mt19937 rng(1);
        for (int i = 0; i < LAYERS; ++i) {
            auto s = CSurface::create();
            s->allocate(W, H, ISurface::FORMAT_ARGB32, 0);
            std::vector<uint32_t> pm(static_cast<size_t>(W) * H);
            for (int y = 0; y < H; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(s->getRow(y));
                for (int x = 0; x < W; ++x) {
                    // Layers as pictures have them: transparent margins,
                    // opaque insides, soft edges.
                    uint32_t v = rng();
                    // Diagonal bands 60 wide in every 300 are transparent, shifted by 40 from
                    // layer to layer. Elsewhere a random top byte below 160 becomes 255 and a
                    // higher one stays: in layer 0, x + y = 30 gives 0, while x + y = 100 gives
                    // 255 for a byte of 100 and 200 for a byte of 200.
                    uint32_t a = (x + y + i * 40) % 300 < 60 ? 0 : (v >> 24) < 160 ? 255 : v >> 24;
                    row[x] = a << 24 | (v & 0xFFFFFF);
                    pm[static_cast<size_t>(y) * W + x] = test::premultiply(row[x]);
                }
            }
            layers.push_back(s);
            premultiplied.push_back(std::move(pm));
        }
        frame = CSurface::create();
        frame->allocate(W, H, ISurface::FORMAT_RGB32, 0);
        frame->fill(0xFF203040);
        pixmanFrame.assign(static_cast<size_t>(W) * H, 0xFF203040);
    }
};

// Built once on first use and shared by the benchmarks; the frames are not reset, so each pass
// blends onto what the one before left.
Scene& scene()
{
    static Scene s;
    return s;
}

// mode and op must name the same operation for the two renderers, or the ratio compares different
// work.
void blendLayers(benchmark::State& state, int mode, pixman_op_t op, bool sourceAlpha)
{
    Scene& s = scene();
    BlitRect all;
    all.width = W;
    all.height = H;
    all.valid = true;
    // The pixman images use the vectors' memory without copying it, so the scene must outlive
    // them; the stride is in bytes, four to a pixel.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, s.pixmanFrame.data(), W * 4);
    std::vector<pixman_image_t*> src;
    for (auto& pm : s.premultiplied)
        src.push_back(pixman_image_create_bits(sourceAlpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, W, H, pm.data(),
                                               W * 4));
    double pixmanSeconds = 0;
    double oursSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (auto& layer : s.layers)
            blendRect(*s.frame, *layer, all, mode, sourceAlpha, 255, 0x00FF00, false);
        auto t1 = std::chrono::steady_clock::now();
        for (auto* image : src)
            pixman_image_composite32(op, image, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        auto t2 = std::chrono::steady_clock::now();
        double ours = std::chrono::duration<double>(t1 - t0).count();
        oursSeconds += ours;
        pixmanSeconds += std::chrono::duration<double>(t2 - t1).count();
        // Reports our part alone as the iteration's time; pixman's part runs in the same loop but
        // is left out.
        state.SetIterationTime(ours);
        benchmark::DoNotOptimize(s.frame->getRow(0));
        benchmark::DoNotOptimize(s.pixmanFrame.data());
    }
    for (auto* image : src)
        pixman_image_unref(image);
    pixman_image_unref(dst);
    double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["pixman_ms"] = pixmanSeconds / n * 1e3;
    // Below 1 ours is faster: 3 ms against 4 ms gives 0.75.
    state.counters["ratio"] = pixmanSeconds > 0 ? oursSeconds / pixmanSeconds : 0;
}

} // namespace

// UseManualTime() is needed for the time set in the loop to count instead of the whole pass.
BENCHMARK_CAPTURE(blendLayers, normal, 0, PIXMAN_OP_OVER, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(blendLayers, add, 1, PIXMAN_OP_ADD, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(blendLayers, multiply, 2, PIXMAN_OP_MULTIPLY, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(blendLayers, screen, 4, PIXMAN_OP_SCREEN, true)->UseManualTime()->Unit(benchmark::kMillisecond);
// The colour key draws an opaque source at full opacity: pixman's copy.
BENCHMARK_CAPTURE(blendLayers, colorkey, 3, PIXMAN_OP_SRC, false)->UseManualTime()->Unit(benchmark::kMillisecond);
