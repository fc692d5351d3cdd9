// The frame work of the layer tree: a scene of 2,000 nodes whose layers draw
// nothing (the walk's own cost: update, commit, draw), and a 1280 x 720
// scene of 16 image layers through the stage (update, draw, present into a
// window-less presenter) against the same 16 blends done by pixman in the
// same run. The frame is handed to a presenter that drops it, so that the
// time is the stage's own and not a copy into a window. The benchmark's time
// is ours; the counters give pixman's.
#include "foundation/CDynamicVariables.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CLayer.h"
#include "graphics/CStage.h"
#include "graphics/CSurface.h"
#include "graphics/CTolvaneLayer.h"
#include "platform/CNullPresenter.h"
#include "platform/IFramePresenter.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

class DiscardingPresenter : public IFramePresenter {
public:
    DiscardingPresenter(int width, int height) : m_width(width), m_height(height) {}
    bool getClientSize(int& width, int& height) override
    {
        width = m_width;
        height = m_height;
        return false;
    }
    bool present(const uint8_t* pixels, int, int, int, const PresentArea*, const PresentArea*) override
    {
        // Makes the compiler treat the pixels as used, although the frame is dropped.
        benchmark::DoNotOptimize(pixels);
        return false;
    }

private:
    int m_width;
    int m_height;
};

// 40 groups of 49 layers under the root: 2,000 nodes with the groups.
void sceneOf2000Nodes(benchmark::State& state)
{
    auto presenter = std::make_shared<CNullPresenter>(64, 64);
    auto renderer = std::make_shared<CGdiRenderer>(presenter);
    renderer->initialize(nullptr);
    auto root = std::make_shared<CTolvaneLayer>(renderer, nullptr);
    // Starts at one for the root, so the counter ends at 1 + 40 + 40 * 49 = 2001.
    int nodes = 1;
    for (int g = 0; g < 40; ++g) {
        for (int i = 0; i < 49; ++i) {
            auto layer = std::make_shared<CLayer>(renderer);
            layer->setLeft(float(i));
            // The dotted name puts the layer under its group: \"7.7\" is child 7 of group 7. No
            // group is built explicitly here; the outer loop only counts it.
            root->setChild(std::to_string(g) + "." + std::to_string(i),
                           std::make_shared<CTolvaneLayer>(renderer, nullptr, layer));
            ++nodes;
        }
        ++nodes;
    }
    root->flip();
    CMatrix2D screen;
    screen.scale(1.5f, 1.5f);
    int frame = 0;
    for (auto _ : state) {
        // One layer moves per frame, as a tween would.
        root->findChild("7.7")->setLeft(float(++frame % 100));
        root->update(screen, 1.0f);
        root->commitChanges();
        root->draw(screen, 1.0f);
        // The second commit follows the draw, so each timed frame holds two commits.
        root->commitChanges();
    }
    state.counters["nodes"] = nodes;
}

void sixteenImageLayers(benchmark::State& state)
{
    const int W = 1280, H = 720, LW = 480, LH = 270;
    // Set before the stage is constructed and dropped again at the end with the whole instance.
    CDynamicVariables::getInstance()->setValue("ini.Width", W);
    CDynamicVariables::getInstance()->setValue("ini.Height", H);
    auto presenter = std::make_shared<DiscardingPresenter>(W, H);
    auto renderer = std::make_shared<CGdiRenderer>(presenter);
    renderer->initialize(nullptr);
    CStage stage(nullptr, nullptr, renderer);

    // The fixed seed gives the same pixels in every run, so results can be compared.
    std::mt19937 rng(5);
    // Owns the pixels that the pixman images point into, so it has to outlive them.
    std::vector<std::vector<uint32_t>> premultiplied;
    std::vector<std::pair<int, int>> places;
    for (int n = 0; n < 16; ++n) {
        auto image = CSurface::create();
        image->allocate(LW, LH, ISurface::FORMAT_ARGB32, 0);
        image->lock();
        std::vector<uint32_t> pre(size_t(LW) * LH);
        for (int y = 0; y < LH; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(image->getRow(y));
            for (int x = 0; x < LW; ++x) {
                // A checkerboard of 32-pixel squares that mixes clear, half and opaque areas. In
                // image 0 the squares along the top row have alpha 0, 128, 255, 255 and then
                // repeat. Where n % 4 is 3 the clear squares fall on the half ones, so that image
                // has no 128.
                uint32_t alpha = (x / 32 + y / 32 + n) % 4 == 0 ? 0u : (x / 32 + y / 32) % 4 == 1 ? 128u : 255u;
                uint32_t v = (rng() & 0x00FFFFFF) | alpha << 24;
                row[x] = v;
                // pixman expects colours already multiplied by alpha, while the engine's surface
                // gets them straight. Adding 127 rounds to nearest: 200 at alpha 128 gives (25600
                // + 127) / 255 = 100.
                auto ch = [&](int sh) { return ((((v >> sh) & 255) * alpha + 127) / 255) << sh; };
                pre[size_t(y) * LW + x] = alpha << 24 | ch(16) | ch(8) | ch(0);
            }
        }
        premultiplied.push_back(std::move(pre));
        // Spreads the images over a 4 by 4 grid that just fills the frame: left is 0, 266, 533 or
        // 800 and top 0, 150, 300 or 450. The steps are smaller than an image, so neighbours
        // overlap and really blend.
        int left = (n % 4) * (W - LW) / 3;
        int top = (n / 4) * (H - LH) / 3;
        places.emplace_back(left, top);
        auto layer = renderer->createLayer();
        layer->setSurface(image);
        layer->setLeft(float(left));
        layer->setTop(float(top));
        // Two digits keep the names in the same order as text and as numbers, l09 before l10.
        stage.rootLayer->setChild("l" + std::to_string(n / 10) + std::to_string(n % 10),
                                  std::make_shared<CTolvaneLayer>(renderer, stage.surfaceManager, layer));
    }
    // One full frame is run before the timing, so that first-time work stays out of the figures.
    stage.flip();
    stage.update();
    stage.draw();

    std::vector<uint32_t> frame(size_t(W) * H, 0xFF000000u);
    // pixman draws straight into the vector's memory, with the row length given in bytes. The x8
    // format ignores the target's alpha.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, frame.data(), W * 4);
    std::vector<pixman_image_t*> sources;
    for (auto& pre : premultiplied)
        sources.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, LW, LH, pre.data(), LW * 4));

    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        stage.update();
        stage.draw();
        auto t1 = std::chrono::steady_clock::now();
        // Clearing the frame to opaque black counts in pixman's time. The blends then run in index
        // order, each image over the earlier ones.
        std::fill(frame.begin(), frame.end(), 0xFF000000u);
        for (size_t n = 0; n < sources.size(); ++n)
            pixman_image_composite32(PIXMAN_OP_OVER, sources[n], nullptr, dst, 0, 0, 0, 0, places[n].first,
                                     places[n].second, LW, LH);
        auto t2 = std::chrono::steady_clock::now();
        double o = std::chrono::duration<double>(t1 - t0).count();
        ours += o;
        theirs += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o);
        benchmark::DoNotOptimize(frame.data());
    }
    // Releases only pixman's image objects; the pixels belong to the vectors.
    for (auto* source : sources)
        pixman_image_unref(source);
    pixman_image_unref(dst);
    double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["pixman_ms"] = theirs / n * 1e3;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    CDynamicVariables::destroyInstance();
}

} // namespace

BENCHMARK(sceneOf2000Nodes)->Unit(benchmark::kMicrosecond);
// Manual time keeps the pixman half of each iteration out of the reported figure.
BENCHMARK(sixteenImageLayers)->UseManualTime()->Unit(benchmark::kMillisecond);
