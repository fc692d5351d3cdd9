// The OpenGL renderer on Mesa's software rasteriser (headless EGL):
// 50 layers onto the back buffer, 20 into an alpha intermediate (each one
// copying its box back for the composing pass), and the compile of every
// built-in pass at start-up. The same 50 layers through the software
// renderer in the same run give the peer figure.
#include "graphics/CGdiRenderer.h"
#include "graphics/CGpuEffect.h"
#include "graphics/CGpuLayer.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/CLayer.h"
#include "platform/CNullPresenter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace tolvane;

namespace {

// A layer is smaller than the frame, which leaves W - LW = 1024 and H - LH = 528 as the ranges for
// drawLayers' positions.
constexpr int W = 1280, H = 720, LW = 256, LH = 192;

std::shared_ptr<ISurface> image(IGraphicsRenderer& r, int seed)
{
    auto s = r.createSurface();
    s->allocate(LW, LH, ISurface::FORMAT_ARGB32, 0);
    s->lock();
    for (int y = 0; y < LH; ++y)
        for (int x = 0; x < LW; ++x) {
            // Alpha switches between opaque and half every 16 columns, so blending meets both
            // kinds of pixel. With seed 1 and y 0, x 0 gives 0xFF07000D and x 16 gives 0x8077000D.
            uint32_t v = static_cast<uint32_t>(((x + seed) * 7) & 255) << 16 | static_cast<uint32_t>(y & 255) << 8 |
                         static_cast<uint32_t>(seed * 13 & 255) | (x % 32 < 16 ? 0xFF000000u : 0x80000000u);
            std::memcpy(s->getRow(y) + x * 4, &v, 4);
        }
    return s;
}

std::shared_ptr<CGpuRenderer> gpu()
{
    // The last argument 0 keeps an EGL_PLATFORM already set in the environment. This has to come
    // before the renderer opens its display.
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto r = std::make_shared<CGpuRenderer>();
    // initializeHeadless returns true on failure; the null pointer then tells the callers to skip
    // their benchmark.
    if (r->initializeHeadless(W, H, CGlDevice::Api::DESKTOP_GL21))
        return nullptr;
    return r;
}

void drawLayers(std::vector<std::shared_ptr<ILayer>>& layers)
{
    int i = 0;
    for (auto& l : layers) {
        // This relies on the layers from createLayer also being IDisplayObjects, for both
        // renderers.
        auto* o = dynamic_cast<IDisplayObject*>(l.get());
        // The offsets scatter the layers but keep them whole inside the frame: layer 11 lands at
        // 1067 % 1024 = 43 and 583 % 528 = 55. They depend on the index alone, so both renderers
        // get the same scene in each frame.
        CMatrix2D m(1, 0, static_cast<float>((i * 97) % (W - LW)), 0, 1, static_cast<float>((i * 53) % (H - LH)));
        o->update(m, 0.9f);
        o->draw(m, 0.9f);
        o->commitChanges();
        ++i;
    }
}

std::vector<std::shared_ptr<ILayer>> makeLayers(IGraphicsRenderer& r, int n)
{
    std::vector<std::shared_ptr<ILayer>> layers;
    for (int i = 0; i < n; ++i) {
        auto l = r.createLayer();
        l->setSurface(image(r, i));
        // Every third layer adds, 17 of 50 or 7 of 20, so the blend mode changes repeatedly within
        // a frame.
        l->setLayerMode(i % 3 == 0 ? ILayer::LAYERMODE_ADD : ILayer::LAYERMODE_NORMAL);
        layers.push_back(l);
    }
    return layers;
}

void gpuFiftyOntoBackBuffer(benchmark::State& state)
{
    auto r = gpu();
    if (!r) {
        state.SkipWithError("no EGL display");
        return;
    }
    // Layers and their images are built before the loop, which leaves only the drawing to be
    // timed.
    auto layers = makeLayers(*r, 50);
    for (auto _ : state) {
        r->beginFrame();
        r->clear();
        drawLayers(layers);
        r->endFrame();
        // Inside the loop, so that the time finish takes for outstanding GL work belongs to the
        // iteration that issued it. The software version has no device and ends at endFrame.
        r->getDevice().finish();
    }
}
BENCHMARK(gpuFiftyOntoBackBuffer)->Unit(benchmark::kMillisecond);

void softwareFiftyOntoBackBuffer(benchmark::State& state)
{
    auto presenter = std::make_shared<CNullPresenter>(W, H);
    auto r = std::make_shared<CGdiRenderer>(presenter);
    r->initialize(nullptr);
    auto layers = makeLayers(*r, 50);
    for (auto _ : state) {
        r->beginFrame();
        r->clear();
        drawLayers(layers);
        r->endFrame();
    }
}
BENCHMARK(softwareFiftyOntoBackBuffer)->Unit(benchmark::kMillisecond);

void gpuTwentyIntoAlphaIntermediate(benchmark::State& state)
{
    auto r = gpu();
    if (!r) {
        state.SkipWithError("no EGL display");
        return;
    }
    auto layers = makeLayers(*r, 20);
    auto target = r->createSurface();
    // Unlike the layer images, which are allocated with flags 0, this surface is drawn into and
    // needs the render target flag.
    target->allocate(W, H, ISurface::FORMAT_ARGB32, ISurface::FLAG_RENDER_TARGET);
    for (auto _ : state) {
        r->beginFrame();
        r->setRenderTarget(target.get());
        r->clear();
        drawLayers(layers);
        // The target is put back before endFrame, so the next beginFrame does not start with the
        // intermediate still selected.
        r->setRenderTarget(nullptr);
        r->endFrame();
        r->getDevice().finish();
    }
}
BENCHMARK(gpuTwentyIntoAlphaIntermediate)->Unit(benchmark::kMillisecond);

void gpuCompileEveryPass(benchmark::State& state)
{
    auto r = gpu();
    if (!r) {
        state.SkipWithError("no EGL display");
        return;
    }
    for (auto _ : state) {
        // A new effect per iteration, so that no pass compiled by the previous one is reused.
        auto effect = CGpuEffect::createBuiltin();
        std::string error;
        // compileAll returns true on failure and leaves the reason in error.
        if (effect->compileAll(r->getDevice(), error))
            state.SkipWithError(error.c_str());
        r->getDevice().finish();
        // The release needs the device, so it is done explicitly while the renderer is still
        // alive; its cost is part of the iteration.
        effect->release(r->getDevice());
    }
}
BENCHMARK(gpuCompileEveryPass)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
