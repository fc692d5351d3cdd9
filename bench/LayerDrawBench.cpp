// One 1024 x 1024 layer turned 30 degrees and scaled 1.3 onto a 1280 x 720
// frame: ours (the image prepared again every frame, then blended) against
// pixman's bilinear affine composite of the same image in the same run. The
// benchmark's time is ours; the counters give pixman's and the ratio.
#include "graphics/CGdiRenderer.h"
#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "platform/CNullPresenter.h"
#include "tests/graphics/PixmanReference.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

using namespace tolvane;

namespace {

// Both sides draw the same pixels with the same geometry: pixman gets a premultiplied copy of the
// layer's image and a transform taken from the layer's own inverse matrix.
void turnedLayer(benchmark::State& state)
{
    const int W = 1280, H = 720, S = 1024;
    auto presenter = std::make_shared<CNullPresenter>(W, H);
    auto renderer = std::make_shared<CGdiRenderer>(presenter);
    renderer->initialize(nullptr);
    auto image = CSurface::create();
    image->allocate(S, S, ISurface::FORMAT_ARGB32, 0);
    std::vector<uint32_t> premultiplied(static_cast<size_t>(S) * S);
    std::mt19937 rng(3);
    for (int y = 0; y < S; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image->getRow(y));
        for (int x = 0; x < S; ++x) {
            // Diagonal bands of 64-pixel tiles: every third has alpha 128, the rest 255. Tile (0,
            // 0) sums to 0 and is half transparent, while tile (1, 0) sums to 1 and is opaque.
            uint32_t v = (rng() & 0x00FFFFFF) | (((x / 64 + y / 64) % 3 == 0 ? 128u : 255u) << 24);
            row[x] = v;
            premultiplied[static_cast<size_t>(y) * S + x] = test::premultiply(v);
        }
    }
    auto layer = std::dynamic_pointer_cast<CLayer>(renderer->createLayer());
    layer->setSurface(image);
    // Left is 640 - 512 = 128 and top 360 - 512 = -152, so the image's centre meets the frame's
    // centre.
    layer->setLeft(640 - S / 2.0f);
    layer->setTop(360 - S / 2.0f);
    layer->setAnchorX(S / 2.0f);
    layer->setAnchorY(S / 2.0f);
    layer->setRotate(30);
    layer->setXScale(1.3f);
    layer->setYScale(1.3f);
    CMatrix2D screen;
    layer->update(screen, 1);
    layer->commitChanges();

    std::vector<uint32_t> frame(static_cast<size_t>(W) * H, 0xFF102030);
    // pixman borrows these pixels and does not copy them, so both vectors must outlive the images.
    // Strides are in bytes, hence the factor 4.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, S, S, premultiplied.data(), S * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, frame.data(), W * 4);
    // pixman's transform maps destination pixels back to source pixels, hence the inverse matrix.
    const CMatrix2D& inv = layer->getInverseWorldMatrix();
    pixman_transform_t t = test::pixmanTransform(inv);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Samples outside the source are transparent, so the background stays around the turned image.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);

    double ours = 0, theirs = 0;
    for (auto _ : state) {
        renderer->fill(0xFF102030);
        // The content changed: the image is prepared again, not reused.
        layer->addChangeFlags(IDisplayObject::CHANGE_CONTENT);
        auto t0 = std::chrono::steady_clock::now();
        layer->draw(screen, 1);
        auto t1 = std::chrono::steady_clock::now();
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        auto t2 = std::chrono::steady_clock::now();
        // Committing after t2 keeps its cost out of both measurements.
        layer->commitChanges();
        double o = std::chrono::duration<double>(t1 - t0).count();
        ours += o;
        theirs += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o);
        benchmark::DoNotOptimize(frame.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    // The count is complete only after the loop.
    double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["pixman_ms"] = theirs / n * 1e3;
    // Above 1 means ours is slower: 6 ms against 4 ms gives 1.5.
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

} // namespace

// Manual time reports only what SetIterationTime received, leaving out the fill and pixman's pass.
BENCHMARK(turnedLayer)->UseManualTime()->Unit(benchmark::kMillisecond);
