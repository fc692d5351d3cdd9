/*
 * Draws small scenes with the GPU renderer on a headless device, reads pixels back and compares
 * them with fixed colours, with a floating-point model of the blend formulas, or with the software
 * renderer's picture of the same scene. A typical test opens a renderer, allocates, locks and
 * fills surfaces, hangs them on layers, draws these through update, draw and commit, and captures
 * the screen or reads the render target. Further tests cover device resets, listener removal,
 * surfaces loaded on another thread, and the compiling and replacing of named effects. Calls that
 * return bool report failure with true, and compileShader() returns an error text that is empty on
 * success.
 */
#include "graphics/CGdiRenderer.h"
#include "graphics/CGpuEffect.h"
#include "graphics/CGpuLayer.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/CGpuSurface.h"
#include "graphics/CPng.h"
#include "platform/CNullPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace tolvane;

namespace {

// Failure to open the device is recorded but does not stop the caller, since EXPECT does not
// return; a test that cannot go on without a device has to assert isOpen() itself.
std::shared_ptr<CGpuRenderer> headless(int w, int h, CGlDevice::Api api = CGlDevice::Api::DESKTOP_GL21)
{
    auto r = std::make_shared<CGpuRenderer>();
    // No skip: a machine without an EGL display fails these tests.
    EXPECT_FALSE(r->initializeHeadless(w, h, api)) << r->getDevice().getError();
    return r;
}

// Runs one object through a whole frame step by hand, as there is no scene tree here. The matrix
// and alpha go to both update() and draw(), and commitChanges() comes last so that the change
// flags still stand while drawing; the reset test relies on them being clear afterwards.
void draw(IDisplayObject& o, const CMatrix2D& parent = CMatrix2D(), float alpha = 1.0f)
{
    o.update(parent, alpha);
    o.draw(parent, alpha);
    o.commitChanges();
}

// The value is a 0xAARRGGBB colour for the 32-bit formats and a single coverage byte for
// FORMAT_ALPHA8. Pixels are touched only after lock(). A failed allocation is reported but the
// surface is still returned.
std::shared_ptr<ISurface> filled(IGraphicsRenderer& r, int w, int h, int format, uint32_t value, uint32_t flags = 0)
{
    auto s = r.createSurface();
    EXPECT_FALSE(s->allocate(w, h, format, flags));
    s->lock();
    s->fill(value);
    return s;
}

// Channels run from 0 to 1 and the colour is not multiplied by its alpha, which is what the
// formulas in model() expect.
struct Colour {
    float r, g, b, a;
};

// Splits 0xAARRGGBB by shifting: 0x80F02010 gives alpha 128/255, red 240/255, green 32/255 and
// blue 16/255.
Colour unpack(uint32_t v)
{
    return {static_cast<float>((v >> 16) & 255) / 255.0f, static_cast<float>((v >> 8) & 255) / 255.0f,
            static_cast<float>(v & 255) / 255.0f, static_cast<float>(v >> 24) / 255.0f};
}

float sat(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// The formula table in floats, the fixed blend of the opaque families
// included.
struct PassInput {
    uint32_t fore, back;
    int mask;  // -1 none
    // A negative vague multiplies the mask into the alpha, zero makes a hard step at step, and a
    // positive value is half the width of a soft ramp around step. Both are in mask levels, 0 to
    // 255.
    int vague, step;
    float alpha;
    bool negative, grayscale;
    // White, 0xFFFFFF, means no multiply, and this also decides whether the pass with the multiply
    // filter is expected.
    int multiply;
};

// Computes the expected pixel in a fixed order: mask, opacity, negative, grayscale, multiply, then
// the blend of the family. The colour filters do not commute, so swapping them would give other
// results: negating and then multiplying black by 0x80C0FF gives that colour, while the reverse
// gives white.
Colour model(int family, int layerMode, const PassInput& in)
{
    Colour f = unpack(in.fore), k = unpack(in.back);
    if (in.mask >= 0) {
        float m = static_cast<float>(in.mask) / 255.0f;
        if (in.vague < 0)
            f.a *= m;
        else if (in.vague == 0)
            f.a *= m <= static_cast<float>(in.step) / 255.0f ? 1.0f : 0.0f;
        else {
            float v = static_cast<float>(in.vague) / 255.0f, s = static_cast<float>(in.step) / 255.0f;
            // Coverage falls from 1 to 0 as the mask rises from step - vague to step + vague. With
            // mask 100, vague 40 and step 120 it is (120 + 40 - 100) / 80 = 0.75. Vague zero must
            // not get here, as it would divide by zero.
            f.a *= sat((s + v - m) / (2 * v));
        }
    }
    f.a *= in.alpha;
    float* c[3] = {&f.r, &f.g, &f.b};
    if (in.negative)
        for (float* p : c)
            *p = 1 - *p;
    if (in.grayscale) {
        float g = 0.298912f * f.r + 0.586611f * f.g + 0.114478f * f.b;
        f.r = f.g = f.b = g;
    }
    if (in.multiply != 0xFFFFFF) {
        f.r *= static_cast<float>((in.multiply >> 16) & 255) / 255.0f;
        f.g *= static_cast<float>((in.multiply >> 8) & 255) / 255.0f;
        f.b *= static_cast<float>(in.multiply & 255) / 255.0f;
    }
    float fc[3] = {f.r, f.g, f.b}, kc[3] = {k.r, k.g, k.b}, out[3];
    // A is the alpha of the result when the layer lies over the target: two alphas of 0.5 give 0.5
    // * 0.5 + 0.5 = 0.75. The families from 3 up divide by it to get back a colour that is not
    // multiplied by alpha.
    const float fa = f.a, ka = k.a, A = ka * (1 - fa) + fa;
    for (int i = 0; i < 3; ++i) {
        float F = fc[i], K = kc[i];
        switch (family) {
        case 0:
            // Normal and additive layers share family 0 because on an opaque target they differ
            // only in the blend, not in the pass. That is why the layer mode is a parameter beside
            // the family.
            out[i] = layerMode == ILayer::LAYERMODE_ADD ? sat(F * fa + K) : F * fa + K * (1 - fa);
            break;
        case 1:
            out[i] = F * fa * (1 - K) + K;
            break;
        case 2:
            // The layer colour fades towards white as its alpha drops, so alpha 0 multiplies the
            // target by 1 and leaves it as it was, and alpha 1 gives plain F * K.
            out[i] = K * (F + (1 - F) * (1 - fa));
            break;
        case 3:
            out[i] = (K * ka * (1 - fa) + F * fa) / A;
            break;
        case 4:
            out[i] = (sat(K + F) * ka * fa + K * ka * (1 - fa) + F * fa * (1 - ka)) / A;
            break;
        case 5:
            out[i] = ((1 - (1 - K) * (1 - F)) * ka * fa + K * ka * (1 - fa) + F * fa * (1 - ka)) / A;
            break;
        default:
            out[i] = ((K * ka) * (F * fa) + K * ka * (1 - fa) + F * fa * (1 - ka)) / A;
        }
    }
    // With both alphas zero the divisions above were 0 / 0, so out holds no usable number and has
    // to be dropped before sat() sees it. The opaque families never divide and skip this.
    if (family >= 3 && A <= 0)
        return {0, 0, 0, 0};
    return {sat(out[0]), sat(out[1]), sat(out[2]), family >= 3 ? A : 1.0f};
}

int level(float v)
{
    return static_cast<int>(std::lround(v * 255.0f));
}

} // namespace

// The parameter is the GL dialect, so each test of this suite runs once on desktop GL and once on
// GLES.
class GpuContext : public testing::TestWithParam<CGlDevice::Api> {};

TEST_P(GpuContext, OpensDrawsAndReadsBack)
{
    auto r = headless(16, 8, GetParam());
    ASSERT_TRUE(r->getDevice().isOpen());
    EXPECT_EQ(r->getDevice().getApi(), GetParam());
    EXPECT_EQ(r->getWidth(), 16);
    auto layer = r->createLayer();
    layer->setSurface(filled(*r, 4, 4, ISurface::FORMAT_RGB32, 0xFF336699));
    EXPECT_FALSE(r->beginFrame());
    r->clear();
    // The third and sixth matrix values are the x and y offset. The 4 by 4 image therefore covers
    // columns 2 to 5 and rows 3 to 6, and the checks below take two opposite corners and one pixel
    // just outside on the left and below. A picture read back upside down would cover rows 1 to 4
    // and fail at {5, 6}.
    draw(*std::dynamic_pointer_cast<CGpuLayer>(layer), CMatrix2D(1, 0, 2, 0, 1, 3));
    r->endFrame();
    auto shot = CSurface::create();
    r->captureScreen(shot);
    ASSERT_EQ(shot->getWidth(), 16);
    ASSERT_EQ(shot->getFormat(), ISurface::FORMAT_RGB32);
    // Row 0 at the top: the image starts at row 3, column 2.
    EXPECT_EQ(shot->getPixel({2, 3}) & 0xFFFFFF, 0x336699);
    EXPECT_EQ(shot->getPixel({5, 6}) & 0xFFFFFF, 0x336699);
    EXPECT_EQ(shot->getPixel({1, 3}) & 0xFFFFFF, 0);
    EXPECT_EQ(shot->getPixel({2, 7}) & 0xFFFFFF, 0);
}

INSTANTIATE_TEST_SUITE_P(Dialects, GpuContext,
                         testing::Values(CGlDevice::Api::DESKTOP_GL21, CGlDevice::Api::GLES20));

TEST(GpuPasses, PassIndexFollowsModeTargetMaskAndFilters)
{
    auto r = headless(8, 8);
    auto layer = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
    layer->setSurface(filled(*r, 4, 4, ISurface::FORMAT_ARGB32, 0xFF808080));
    layer->setMaskSurface(filled(*r, 4, 4, ISurface::FORMAT_ALPHA8, 0x80));
    layer->setLayerMode(ILayer::LAYERMODE_SCREEN);
    layer->setMaskTransition(10, 20);
    layer->setNegative(true);
    layer->setGrayscale(true);
    // The expected indices follow family * 24 + mask kind * 8 + filter bits, with negative as 4,
    // grayscale as 2 and multiply as 1. Here that is 24 + 16 + 6 = 46, since screen on an opaque
    // target is family 1 and a transition with vague 10 is mask kind 2.
    EXPECT_EQ(layer->choosePass(nullptr), 46);
    auto target = filled(*r, 8, 8, ISurface::FORMAT_ARGB32, 0, ISurface::FLAG_RENDER_TARGET);
    // A target with alpha moves the same layer from family 1 to family 5: 5 * 24 + 16 + 6 = 142.
    EXPECT_EQ(layer->choosePass(target.get()), 142);
    // One level below white in one channel is enough to switch the multiply bit on, which adds 1
    // to the index.
    layer->setColorMultiply(0xFFFFFE);
    EXPECT_EQ(layer->choosePass(target.get()), 143);
    layer->setColorMultiply(0xFFFFFF);
    // A negative vague turns the transition back into a plain mask, kind 1, so 8 takes the place
    // of 16.
    layer->setMaskTransition(-1, 0);
    EXPECT_EQ(layer->choosePass(nullptr), 24 + 8 + 6);
}

// Every pass of the built-in effect against the formula table.
TEST(GpuPasses, EveryPassMatchesTheFloatModel)
{
    auto r = headless(8, 8);
    // The rows are starting points that the loops below bend to each mask kind and filter set.
    // They cover a partly transparent layer, a mask with opacity, a soft transition, a hard step
    // exactly on its threshold over an empty target, and a fully transparent layer over an empty
    // target, where the alpha families have nothing to divide by.
    const PassInput inputs[] = {
        {0xC0D08040, 0xFF204060, -1, -1, 0, 1.0f, false, false, 0xFFFFFF},
        {0x80F02010, 0xA0406080, 200, -1, 0, 0.6f, false, false, 0xFFFFFF},
        {0xFF6090C0, 0x60A0C0E0, 100, 40, 120, 0.8f, false, false, 0x80C0FF},
        {0xFF6090C0, 0x00000000, 100, 0, 100, 1.0f, false, false, 0xFFFFFF},
        {0x00000000, 0x00000000, 255, 0, 0, 1.0f, false, false, 0xFFFFFF},
    };
    // (family, layer mode, alpha target)
    const struct {
        int family, mode;
        bool alphaTarget;
    } families[] = {{0, ILayer::LAYERMODE_NORMAL, false}, {0, ILayer::LAYERMODE_ADD, false},
                    {1, ILayer::LAYERMODE_SCREEN, false}, {2, ILayer::LAYERMODE_MULTIPLY, false},
                    {3, ILayer::LAYERMODE_NORMAL, true},  {4, ILayer::LAYERMODE_ADD, true},
                    {5, ILayer::LAYERMODE_SCREEN, true},  {6, ILayer::LAYERMODE_MULTIPLY, true}};
    // Eight family and mode pairs, three mask kinds, eight filter sets and five inputs make 960
    // draws, and reach all 7 * 3 * 8 = 168 passes.
    for (const auto& fam : families)
        for (int maskKind = 0; maskKind < 3; ++maskKind)
            for (int filters = 0; filters < 8; ++filters)
                for (PassInput in : inputs) {
                    // The bits match the pass index, 4 for negative, 2 for grayscale and 1 for
                    // multiply. The input is a copy made for this round, so changing it does not
                    // spoil the table for the next one.
                    in.negative = filters & 4;
                    in.grayscale = filters & 2;
                    // The input's own multiply is kept only if it is a real one; white would make
                    // the layer choose the pass without the filter and the index check below would
                    // fail.
                    if (!(filters & 1))
                        in.multiply = 0xFFFFFF;
                    else if (in.multiply == 0xFFFFFF)
                        in.multiply = 0x4080C0;
                    if (maskKind == 0)
                        in.mask = -1;
                    else if (in.mask < 0)
                        in.mask = 128;
                    // Kind 1 needs a negative vague and kind 2 one that is zero or more, while
                    // step stays as the input has it. The first input thus gets mask 128, vague 30
                    // and step 0 in kind 2, (0 + 30 - 128) / 60, which is cut to zero coverage.
                    if (maskKind == 1)
                        in.vague = -1;
                    else if (maskKind == 2 && in.vague < 0)
                        in.vague = 30;
                    // The opaque formulas take no account of the target's alpha, so it is made
                    // full before the fill and not compared afterwards.
                    if (!fam.alphaTarget)
                        in.back |= 0xFF000000;
                    auto target = filled(*r, 4, 4, fam.alphaTarget ? ISurface::FORMAT_ARGB32 : ISurface::FORMAT_RGB32,
                                         in.back, ISurface::FLAG_RENDER_TARGET);
                    auto layer = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
                    layer->setSurface(filled(*r, 4, 4, ISurface::FORMAT_ARGB32, in.fore));
                    if (in.mask >= 0)
                        layer->setMaskSurface(
                            filled(*r, 4, 4, ISurface::FORMAT_ALPHA8, static_cast<uint32_t>(in.mask)));
                    layer->setMaskTransition(in.vague, in.step);
                    layer->setLayerMode(fam.mode);
                    layer->setNegative(in.negative);
                    layer->setGrayscale(in.grayscale);
                    layer->setColorMultiply(in.multiply);
                    const int pass = CGpuEffect::builtinPass(fam.family, maskKind, in.negative, in.grayscale,
                                                             in.multiply != 0xFFFFFF);
                    // Checked before drawing so that a wrong choice of pass is told apart from
                    // wrong shader arithmetic. Being an ASSERT, it ends the whole table at the
                    // first mismatch.
                    ASSERT_EQ(layer->choosePass(target.get()), pass);
                    r->setRenderTarget(target.get());
                    draw(*layer, CMatrix2D(), in.alpha);
                    // The renderer was given a raw pointer and the target is released at the end
                    // of this round, so it is detached first.
                    r->setRenderTarget(nullptr);
                    const Colour want = model(fam.family, fam.mode, in);
                    const Colour got = unpack(static_cast<uint32_t>(target->getPixel({1, 1})));
                    SCOPED_TRACE(testing::Message() << "pass " << pass << " mode " << fam.mode << " fore " << std::hex
                                                    << in.fore << " back " << in.back);
                    // One level of slack covers the rounding to 8 bits; the model itself computes
                    // in floats and rounds only here.
                    EXPECT_NEAR(level(got.r), level(want.r), 1);
                    EXPECT_NEAR(level(got.g), level(want.g), 1);
                    EXPECT_NEAR(level(got.b), level(want.b), 1);
                    if (fam.alphaTarget) {
                        EXPECT_NEAR(level(got.a), level(want.a), 1);
                    }
                }
}

// Needs glslangValidator on the path: if the shell cannot find it, the status is not zero and the
// test fails just as for a bad shader.
TEST(GpuPasses, GeneratedSourcesPassTheReferenceCompiler)
{
    auto effect = CGpuEffect::createBuiltin();
    ASSERT_EQ(effect->getPassCount(), 168u);
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tolvane_glsl_" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(dir);
    for (auto api : {CGlDevice::Api::DESKTOP_GL21, CGlDevice::Api::GLES20}) {
        std::string files;
        auto write = [&](const std::string& name, const std::string& text) {
            // The stream is a temporary that closes at the end of this statement, so each file is
            // complete on disk before the validator starts.
            std::ofstream((dir / name).string()) << text;
            files += " " + (dir / name).string();
        };
        const std::string tag = api == CGlDevice::Api::GLES20 ? "es" : "gl";
        write(tag + "_quad.vert", CGpuEffect::vertexSource(api));
        for (size_t p = 0; p < effect->getPassCount(); ++p) {
            EXPECT_EQ(effect->getPass(p).name, "p" + std::to_string(p));
            // The validator takes the shader stage from the extension, hence .frag here and .vert
            // for the one vertex shader. The tag keeps the two dialects' files apart in the shared
            // directory.
            write(tag + "_p" + std::to_string(p) + ".frag", effect->fragmentSource(api, p));
        }
        // All 169 files of a dialect go through one process. Its messages, errors included, land
        // in the log, which is shown only when the status is not zero.
        const std::string command = "glslangValidator" + files + " > " + (dir / "log.txt").string() + " 2>&1";
        int status = std::system(command.c_str());
        std::ifstream log((dir / "log.txt").string());
        std::stringstream text;
        text << log.rdbuf();
        EXPECT_EQ(status, 0) << tag << ":\n" << text.str();
    }
    std::filesystem::remove_all(dir);
}

// The mask transition with no soft edge over fully transparent pixels.
TEST(GpuPasses, StepTransitionOverTransparentTargetLeavesNoNaN)
{
    auto r = headless(8, 8);
    for (int mode : {ILayer::LAYERMODE_NORMAL, ILayer::LAYERMODE_ADD, ILayer::LAYERMODE_MULTIPLY,
                     ILayer::LAYERMODE_SCREEN}) {
        auto target = filled(*r, 4, 4, ISurface::FORMAT_ARGB32, 0, ISurface::FLAG_RENDER_TARGET);
        auto layer = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
        layer->setSurface(filled(*r, 4, 4, ISurface::FORMAT_ARGB32, 0xFF102030));
        layer->setMaskSurface(filled(*r, 4, 4, ISurface::FORMAT_ALPHA8, 100));
        // Mask 100 lies just above step 99, so the layer contributes nothing and both alphas are
        // zero. The result must be exactly 0 in every mode, not whatever 0 / 0 turns into.
        layer->setMaskTransition(0, 99);
        layer->setLayerMode(mode);
        r->setRenderTarget(target.get());
        draw(*layer);
        EXPECT_EQ(target->getPixel({1, 1}), 0) << "mode " << mode;
        // Now 100 <= 100 shows the layer in full. Over a target with alpha 0, each of the four
        // formulas reduces to the layer's own colour, so all modes expect the same value.
        layer->setMaskTransition(0, 100);
        draw(*layer);
        EXPECT_EQ(static_cast<uint32_t>(target->getPixel({1, 1})), 0xFF102030u) << "mode " << mode;
        r->setRenderTarget(nullptr);
    }
}

// Two layers share one image but only one of them has a colour key. The key must work as a
// property of the layer: it hides green for the first, while the second still shows it and the
// image's pixel keeps its full alpha.
TEST(GpuLayer, ColourKeyLeavesTheSharedImageAlone)
{
    auto r = headless(8, 4);
    auto image = r->createSurface();
    ASSERT_FALSE(image->allocate(2, 1, ISurface::FORMAT_RGB32, 0));
    image->lock();
    uint32_t pixels[2] = {0xFF00FF00, 0xFF0000FF};
    // Two pixels of four bytes, green then blue, fill the single row.
    std::memcpy(image->getRow(0), pixels, 8);
    auto keyed = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
    keyed->setSurface(image);
    keyed->setLayerMode(ILayer::LAYERMODE_COLORKEY);
    keyed->setTransparentColor(0x00FF00);
    auto plain = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
    plain->setSurface(image);
    r->beginFrame();
    r->clear();
    draw(*keyed);
    draw(*plain, CMatrix2D(1, 0, 4, 0, 1, 0));
    auto shot = CSurface::create();
    r->captureScreen(shot);
    EXPECT_EQ(shot->getPixel({0, 0}) & 0xFFFFFF, 0);
    EXPECT_EQ(shot->getPixel({1, 0}) & 0xFFFFFF, 0x0000FF);
    EXPECT_EQ(shot->getPixel({4, 0}) & 0xFFFFFF, 0x00FF00);
    EXPECT_EQ(static_cast<uint32_t>(image->getPixel({0, 0})), 0xFF00FF00u);
    // A new key takes effect on the next draw.
    keyed->setTransparentColor(0x0000FF);
    r->clear();
    draw(*keyed);
    r->captureScreen(shot);
    // The green pixel that the first key hid is back. This would fail if keying had erased it for
    // good or if the result of the old key were reused.
    EXPECT_EQ(shot->getPixel({0, 0}) & 0xFFFFFF, 0x00FF00);
    EXPECT_EQ(shot->getPixel({1, 0}) & 0xFFFFFF, 0);
}

namespace {

// Two layers over each of two system memory pictures (one with alpha, one
// opaque), drawn on the given renderer; returns the screen.
std::shared_ptr<ISurface> drawPicturesFromElsewhere(IGraphicsRenderer& r, const std::vector<std::shared_ptr<ISurface>>& pictures,
                                                  std::vector<std::shared_ptr<ILayer>>& layers)
{
    // Layers are made on the first call and reused by later ones, which is what lets the test see
    // whether copies made for an earlier frame are still right. Layers 0 and 1 share the first
    // picture, 2 and 3 the second.
    if (layers.empty())
        for (size_t i = 0; i < 4; ++i) {
            layers.push_back(r.createLayer());
            layers.back()->setSurface(pictures[i / 2]);
        }
    r.beginFrame();
    r.clear();
    // The pictures are 8 wide and stand 9 apart, at x = 0, 9, 18 and 27 and y = 1, so they never
    // overlap and a wrong pixel can be traced to its layer.
    for (size_t i = 0; i < layers.size(); ++i)
        draw(*dynamic_cast<IDisplayObject*>(layers[i].get()), CMatrix2D(1, 0, static_cast<float>(i * 9), 0, 1, 1));
    r.endFrame();
    auto shot = CSurface::create();
    r.captureScreen(shot);
    return shot;
}

// Another seed changes red and blue but not the shape of the gradient: at the left edge seed 1
// gives red 40 and blue 90, seed 3 gives red 120 and blue 270 & 255 = 14. The surface must have
// four bytes per pixel.
void paint(ISurface& s, uint32_t seed)
{
    s.lock();
    for (int y = 0; y < s.getHeight(); ++y)
        for (int x = 0; x < s.getWidth(); ++x) {
            const uint32_t v = static_cast<uint32_t>(std::min(255, 60 + x * 25)) << 24 | (seed * 40 + x * 20) << 16 |
                               (y * 50) << 8 | (seed * 90 & 255);
            std::memcpy(s.getRow(y) + x * 4, &v, 4);
        }
}

// Returns the largest gap in any colour channel and leaves alpha out. It walks the size of the
// first surface, so the second must be at least as large.
int worstDifference(ISurface& a, ISurface& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) {
            const uint32_t pa = static_cast<uint32_t>(a.getPixel({x, y})), pb = static_cast<uint32_t>(b.getPixel({x, y}));
            for (int ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::abs(static_cast<int>((pa >> (8 * ch)) & 255) -
                                                 static_cast<int>((pb >> (8 * ch)) & 255)));
        }
    return worst;
}

} // namespace

// Pictures that are no GPU surfaces (another renderer's glyph pages) get
// one copy for all their layers; a change shown by one layer reaches all of
// them by the next frame, as the software renderer shows it.
TEST(GpuLayer, PicturesFromElsewhereShareOneCopyThatFollowsTheirChanges)
{
    auto gpu = headless(40, 8);
    auto soft = std::make_shared<CGdiRenderer>(std::make_shared<CNullPresenter>(40, 8));
    ASSERT_FALSE(soft->initialize(nullptr));
    std::vector<std::shared_ptr<ISurface>> pictures = {CSurface::create(), CSurface::create()};
    ASSERT_FALSE(pictures[0]->allocate(8, 6, ISurface::FORMAT_ARGB32, 0));
    ASSERT_FALSE(pictures[1]->allocate(8, 6, ISurface::FORMAT_RGB32, 0));
    paint(*pictures[0], 1);
    paint(*pictures[1], 2);
    std::vector<std::shared_ptr<ILayer>> onGpu, onSoft;
    EXPECT_LE(worstDifference(*drawPicturesFromElsewhere(*gpu, pictures, onGpu),
                              *drawPicturesFromElsewhere(*soft, pictures, onSoft)),
              3);
    // Four layers but two pictures: a count of 4 would mean a copy for each layer.
    EXPECT_EQ(gpu->getMirrorCount(), 2u);
    // Drawn again unchanged: the same picture from the copies.
    EXPECT_LE(worstDifference(*drawPicturesFromElsewhere(*gpu, pictures, onGpu),
                              *drawPicturesFromElsewhere(*soft, pictures, onSoft)),
              3);

    // Column 10 belongs to layer 1, which starts at 9, while the change below is announced through
    // layer 0. The pixel can only change if both layers draw from the same copy.
    const uint32_t before = static_cast<uint32_t>(drawPicturesFromElsewhere(*gpu, pictures, onGpu)->getPixel({10, 1}));
    // New pixels, told through one layer of the first picture only.
    paint(*pictures[0], 3);
    // Setting the same picture again is how a layer is told that the pixels have changed.
    onGpu[0]->setSurface(pictures[0]);
    onSoft[0]->setSurface(pictures[0]);
    auto a = drawPicturesFromElsewhere(*gpu, pictures, onGpu);
    auto b = drawPicturesFromElsewhere(*soft, pictures, onSoft);
    EXPECT_LE(worstDifference(*a, *b), 3);
    EXPECT_NE(static_cast<uint32_t>(a->getPixel({10, 1})), before);

    // A picture gone takes its copy with it at the next frame.
    for (size_t i = 0; i < 2; ++i) {
        // Both layers of the first picture let go of it, and then the test drops its own
        // reference. The count is read after beginFrame() because that is where the copy goes.
        onGpu[i]->setSurface(nullptr);
        onSoft[i]->setSurface(nullptr);
    }
    pictures[0].reset();
    gpu->beginFrame();
    EXPECT_EQ(gpu->getMirrorCount(), 1u);
    gpu->endFrame();
}

namespace {
// Defined further down with the helpers of the renderer comparison; declared here because the next
// test already needs it.
void fillPattern(ISurface& s, int w, int h, bool withAlpha);
} // namespace

// Layers moved by whole pixels sample nearest texels; a named effect with
// the built-in pass's own body always samples bilinearly. Both give the same
// bytes wherever the nearest path is chosen, and the cases that keep the
// bilinear filter (half pixels, scaling, a clip) still agree with it.
TEST(GpuLayer, WholePixelMovesSampleNearestTexelsWithTheBilinearPicture)
{
    const int W = 48, H = 40;
    auto r = headless(W, H);
    ASSERT_EQ(r->compileShader("bilinear", "technique t { pass p0 { blend on; fragment {\n"
                                           "uniform sampler2D samplerFore; uniform float alpha;\n"
                                           "void main() { vec4 f = texture2D(samplerFore, v_texcoord1);\n"
                                           "  f.a *= alpha; gl_FragColor = f; } } } }"),
              "");
    auto image = r->createSurface();
    ASSERT_FALSE(image->allocate(16, 12, ISurface::FORMAT_ARGB32, 0));
    fillPattern(*image, 16, 12, true);
    const struct {
        const char* name;
        CMatrix2D matrix;
        bool clipped;
    } cases[] = {
        {"whole pixels", CMatrix2D(1, 0, 7, 0, 1, 5), false},
        {"whole pixels, clipped", CMatrix2D(1, 0, 3, 0, 1, 9), true},
        {"negative whole pixels", CMatrix2D(1, 0, -4, 0, 1, -3), false},
        {"half pixels", CMatrix2D(1, 0, 7.5f, 0, 1, 5.25f), false},
        {"scaled", CMatrix2D(1.5f, 0, 4, 0, 1.25f, 2), false},
        {"mirrored", CMatrix2D(-1, 0, 30, 0, 1, 4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<ISurface> shots[2];
        // The first round draws with the built-in pass and the second with the named effect. Each
        // makes a new layer, so neither the shader name nor the clip carries over.
        for (int named = 0; named < 2; ++named) {
            auto layer = r->createLayer();
            layer->setSurface(image);
            if (c.clipped)
                layer->setClipRect(TRect<float>(3, 2, 9, 7));
            if (named)
                layer->setShaderName("bilinear");
            r->beginFrame();
            r->clear();
            // Opacity 0.8 and the pattern's varying alpha make the blend take part, so a small
            // difference in the sampled colour or alpha can show.
            draw(*dynamic_cast<IDisplayObject*>(layer.get()), c.matrix, 0.8f);
            r->endFrame();
            shots[named] = CSurface::create();
            r->captureScreen(shots[named]);
        }
        // Counts unequal pixels instead of checking each one, so a broken case gives one message
        // with its extent. No tolerance is allowed here.
        int differing = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                differing += shots[0]->getPixel({x, y}) != shots[1]->getPixel({x, y});
        EXPECT_EQ(differing, 0);
    }
}

TEST(GpuLayer, ClipOutsideTheImageDrawsNothingAndClipInsideShowsItsPart)
{
    auto r = headless(8, 8);
    auto image = r->createSurface();
    ASSERT_FALSE(image->allocate(4, 4, ISurface::FORMAT_RGB32, 0));
    image->lock();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Red tells the column and blue the row in steps of 60, so a pixel on the screen shows
            // which texel it came from.
            uint32_t v = 0xFF000000u | static_cast<uint32_t>(x * 60) << 16 | static_cast<uint32_t>(y * 60);
            std::memcpy(image->getRow(y) + x * 4, &v, 4);
        }
    auto layer = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
    layer->setSurface(image);
    // The rectangle is x, y, width and height, and the part cut out lands at the layer's origin.
    // Screen {0, 0} shows texel (1, 2), red 60 and blue 120, and {1, 1} shows texel (2, 3), red
    // 120 and blue 180.
    layer->setClipRect(TRect<float>(1, 2, 2, 2));
    r->clear();
    draw(*layer);
    auto shot = CSurface::create();
    r->captureScreen(shot);
    EXPECT_EQ(shot->getPixel({0, 0}) & 0xFFFFFF, (60u << 16) | 120u);
    EXPECT_EQ(shot->getPixel({1, 1}) & 0xFFFFFF, (120u << 16) | 180u);
    EXPECT_EQ(shot->getPixel({2, 0}) & 0xFFFFFF, 0);
    // Starts at column 5 of an image 4 wide, so nothing is left to draw; edge texels must not be
    // stretched into the gap.
    layer->setClipRect(TRect<float>(5, 0, 2, 2));
    r->clear();
    draw(*layer);
    r->captureScreen(shot);
    EXPECT_EQ(shot->getPixel({0, 0}) & 0xFFFFFF, 0);
}

TEST(GpuDevice, ResetEmptiesRenderTargetsKeepsImagesAndFlagsTheirLayers)
{
    auto r = headless(8, 8);
    auto image = filled(*r, 4, 4, ISurface::FORMAT_RGB32, 0xFF405060);
    auto canvas = filled(*r, 4, 4, ISurface::FORMAT_ARGB32, 0xFF112233, ISurface::FLAG_RENDER_TARGET);
    auto onCanvas = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
    onCanvas->setSurface(canvas);
    auto plain = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
    plain->setSurface(image);
    r->beginFrame();
    draw(*plain);
    draw(*onCanvas);
    EXPECT_EQ(static_cast<uint32_t>(canvas->getPixel({0, 0})), 0xFF112233u);
    // The draw above committed the flag away, so finding it set later proves that the reset raised
    // it.
    EXPECT_EQ(onCanvas->getChangeFlags() & IDisplayObject::CHANGE_CONTENT, 0);

    // This only marks the loss. The reset itself happens in the next beginFrame(), which is why
    // the state is checked after that call.
    r->markDeviceLost();
    r->beginFrame();
    EXPECT_FALSE(r->isDeviceLost());
    // What was drawn into a target cannot be restored from anywhere, so it comes back empty and
    // its layer is flagged for its owner to draw again. A plain image keeps its pixels, as the
    // capture below shows.
    EXPECT_EQ(canvas->getPixel({0, 0}), 0);
    EXPECT_NE(onCanvas->getChangeFlags() & IDisplayObject::CHANGE_CONTENT, 0);
    r->clear();
    draw(*plain);
    auto shot = CSurface::create();
    r->captureScreen(shot);
    EXPECT_EQ(shot->getPixel({3, 3}) & 0xFFFFFF, 0x405060);
    // Surfaces still work after the reset.
    r->setRenderTarget(canvas.get());
    draw(*plain);
    r->setRenderTarget(nullptr);
    EXPECT_EQ(static_cast<uint32_t>(canvas->getPixel({0, 0})), 0xFF405060u);
}

// Drawing into a target the device cannot attach must not land in the
// previous target.
TEST(GpuDevice, TargetThatCannotBeAttachedTakesNoDrawing)
{
    auto r = headless(8, 8);
    auto layer = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
    layer->setSurface(filled(*r, 4, 4, ISurface::FORMAT_RGB32, 0xFF405060));
    r->beginFrame();
    r->clear();
    // The two bad targets fail for different reasons: one is a system memory surface that carries
    // the render target flag, the other comes from this renderer but was never allocated.
    auto foreign = CSurface::create();
    ASSERT_FALSE(foreign->allocate(8, 8, ISurface::FORMAT_ARGB32, ISurface::FLAG_RENDER_TARGET));
    auto empty = r->createSurface();
    for (ISurface* target : {static_cast<ISurface*>(foreign.get()), empty.get()}) {
        r->setRenderTarget(target);
        draw(*layer);
        r->setRenderTarget(nullptr);
        auto shot = CSurface::create();
        r->captureScreen(shot);
        // The screen was cleared once before the loop, so black means that the draw was dropped
        // and did not fall through to the screen.
        EXPECT_EQ(shot->getPixel({1, 1}) & 0xFFFFFF, 0);
    }
}

// A listener may drop another owner during the walk (a layer releasing its
// image): the dropped one is not called any more.
TEST(GpuDevice, ResetWalkSkipsListenersRemovedOnTheWay)
{
    auto r = headless(8, 8);
    int a = 0, b = 0;
    std::vector<std::string> calls;
    // The expected calls hold only if the walk reaches the smaller address first, so the keys are
    // sorted here instead of trusting where the compiler places a and b.
    const void* first = &a < &b ? &a : &b;
    const void* second = &a < &b ? &b : &a;
    r->addResetListener(first, [&](bool restored) {
        calls.push_back(std::string("first ") + (restored ? "up" : "down"));
        // Runs in both walks, down and up. The second time the other owner is already gone, so
        // removing an unknown owner has to be harmless.
        r->removeResetListener(second);
    });
    r->addResetListener(second, [&](bool) { calls.push_back("second"); });
    ASSERT_FALSE(r->resetDevice());
    EXPECT_EQ(calls, (std::vector<std::string>{"first down", "first up"}));
    // The renderer is declared before calls and outlives it, so the listener must go before the
    // variables it captured by reference do.
    r->removeResetListener(first);
}

TEST(GpuEffects, CompilingANameAgainKeepsOnlyTheSecond)
{
    auto r = headless(4, 4);
    auto solid = [](const char* colour) {
        return std::string("technique t { pass p0 { blend off; fragment { void main() { gl_FragColor = ") + colour +
               "; } } } }";
    };
    // Red first, then blue under the same name: a blue pixel shows that the second program
    // replaced the first.
    ASSERT_EQ(r->compileShader("fill", solid("vec4(1.0, 0.0, 0.0, 1.0)")), "");
    ASSERT_EQ(r->compileShader("fill", solid("vec4(0.0, 0.0, 1.0, 1.0)")), "");
    auto layer = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
    layer->setSurface(filled(*r, 4, 4, ISurface::FORMAT_RGB32, 0xFF000000));
    layer->setShaderName("fill");
    r->beginFrame();
    draw(*layer);
    auto shot = CSurface::create();
    r->captureScreen(shot);
    EXPECT_EQ(shot->getPixel({2, 2}) & 0xFFFFFF, 0x0000FF);
}

#ifndef NDEBUG
// GL calls belong to the drawing thread; test builds stop any other.
TEST(GpuDeviceDeathTest, GlCallFromAnotherThreadStops)
{
    // In this style the child process runs the test binary anew instead of going on from a fork,
    // which matters as GL drivers may hold threads. The renderer is created inside the statement,
    // so it belongs to the child.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            auto r = headless(4, 4);
            std::thread other([&] { r->getDevice().clear(0, 0, 0, 0); });
            other.join();
        },
        "isOwnerThread");
}
#endif

TEST(GpuDevice, SurfacesFromAnotherThreadUploadOnTheDrawingThread)
{
    auto r = headless(8, 8);
    std::shared_ptr<ISurface> image;
    std::thread loader([&] {
        image = r->createSurface();
        image->allocate(2, 2, ISurface::FORMAT_RGB32, 0);
        image->lock();
        image->fill(0xFF0A0B0C);
        // A discarded load is released off the drawing thread.
        auto discarded = r->createSurface();
        discarded->allocate(2, 2, ISurface::FORMAT_RGB32, 0);
    });
    // After the join the image can be read here without a lock, and no other thread touches it any
    // more. The first draw below is where its pixels have to reach the device.
    loader.join();
    auto layer = r->createLayer();
    layer->setSurface(image);
    r->beginFrame();
    r->clear();
    draw(*std::dynamic_pointer_cast<CGpuLayer>(layer));
    auto shot = CSurface::create();
    r->captureScreen(shot);
    EXPECT_EQ(shot->getPixel({1, 1}) & 0xFFFFFF, 0x0A0B0C);
}

TEST(GpuEffects, CustomEffectColourComesFromItsConstant)
{
    auto r = headless(8, 8);
    const std::string text = R"(technique technique0 {
  pass p0 {
    blend on;
    fragment {
      uniform sampler2D samplerFore;
      uniform vec4 tint;
      void main() { gl_FragColor = vec4(tint.rgb, texture2D(samplerFore, v_texcoord1).a); }
    }
  }
})";
    ASSERT_EQ(r->compileShader("tint", text), "");
    auto layer = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
    // The image is white so that the colour seen can come only from the constant, with the texture
    // giving just the alpha.
    layer->setSurface(filled(*r, 4, 4, ISurface::FORMAT_RGB32, 0xFFFFFFFF));
    layer->setShaderName("tint");
    // Chosen to fall on whole levels: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, so the
    // comparison can be exact.
    layer->setShaderConstants({{"tint", {0.2f, 0.4f, 0.6f, 1.0f}}});
    r->beginFrame();
    r->clear();
    draw(*layer);
    EXPECT_EQ(r->getShaderName(), "tint");
    auto shot = CSurface::create();
    r->captureScreen(shot);
    EXPECT_EQ(shot->getPixel({1, 1}) & 0xFFFFFF, (51u << 16) | (102u << 8) | 153u);

    // Named effects outlive a device reset.
    r->markDeviceLost();
    // The effect is not compiled again by the test; after this call the renderer must have it
    // working by itself, and the constants still come from the layer.
    r->beginFrame();
    ASSERT_FALSE(r->isDeviceLost());
    r->clear();
    draw(*layer);
    r->captureScreen(shot);
    EXPECT_EQ(shot->getPixel({1, 1}) & 0xFFFFFF, (51u << 16) | (102u << 8) | 153u);

    // A name never compiled draws with pass 0 of the current effect.
    layer->setShaderName("missing");
    // The current effect is still the one drawn last, and the layer keeps its constants, so the
    // expected colour stays the same.
    r->clear();
    draw(*layer);
    r->captureScreen(shot);
    EXPECT_EQ(shot->getPixel({1, 1}) & 0xFFFFFF, (51u << 16) | (102u << 8) | 153u);
}

// The device keeps each uniform's last value per program and the effect
// finds its parameters once per pass, to skip both at every draw: a program
// compiled anew must get its values, and a changed value must reach it.
TEST(GpuEffects, AProgramCompiledAgainTakesItsConstantsAgain)
{
    auto r = headless(8, 8);
    const std::string text = R"(technique technique0 {
  pass p0 {
    blend off;
    fragment {
      uniform vec4 tint;
      void main() { gl_FragColor = vec4(tint.rgb, 1.0); }
    }
  }
})";
    auto layer = std::dynamic_pointer_cast<CGpuLayer>(r->createLayer());
    layer->setSurface(filled(*r, 4, 4, ISurface::FORMAT_RGB32, 0xFFFFFFFF));
    layer->setShaderName("tint");
    auto shot = CSurface::create();
    // The steps are, in order: first compile, new program with the same value, nothing changed,
    // new value in the same program, and new program again. The second fails if the remembered
    // value suppresses the upload to a fresh program, the fourth if a changed value is taken for
    // the old one.
    const struct {
        float green;
        bool compileAgain;
        uint32_t expected;
    } steps[] = {
        {0.4f, true, (51u << 16) | (102u << 8) | 153u},
        {0.4f, true, (51u << 16) | (102u << 8) | 153u},
        {0.4f, false, (51u << 16) | (102u << 8) | 153u},
        {0.8f, false, (51u << 16) | (204u << 8) | 153u},
        {0.8f, true, (51u << 16) | (204u << 8) | 153u},
    };
    for (const auto& step : steps) {
        if (step.compileAgain) {
            ASSERT_EQ(r->compileShader("tint", text), "");
        }
        layer->setShaderConstants({{"tint", {0.2f, step.green, 0.6f, 1.0f}}});
        r->beginFrame();
        r->clear();
        draw(*layer);
        r->captureScreen(shot);
        EXPECT_EQ(shot->getPixel({1, 1}) & 0xFFFFFF, step.expected) << step.green << " " << step.compileAgain;
    }
}

TEST(GpuEffects, BrokenEffectsReportWhy)
{
    auto r = headless(8, 8);
    // The cases stop at different stages: an error from the GLSL compiler that must name the
    // identifier, a pass without a fragment block, a text whose pass and technique braces stay
    // open, and Direct3D effect source, which must be named as such.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"technique t { pass p0 { fragment { void main() { gl_FragColor = undefinedThing; } } } }", "undefinedThing"},
        {"technique t { pass p0 { } }", "no fragment"},
        {"technique t { pass p0 { fragment { void main() {} }", "not closed"},
        {"float4 main(float2 uv : TEXCOORD0) : COLOR { return 0; }\n"
         "technique technique0 { pass p0 { PixelShader = compile ps_2_0 main(); } }",
         "Direct3D 9"},
    };
    for (const auto& c : cases) {
        std::string error = r->compileShader("broken", c.text);
        // Only a part of the message is looked for, because the wording around it may come from
        // the GL driver.
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << "\n-> " << error;
    }
    // A failed compile leaves an earlier effect of that name in place.
    ASSERT_EQ(r->compileShader("ok", "technique t { pass p0 { fragment { void main() { gl_FragColor = vec4(1.0); } } } }"),
              "");
    EXPECT_NE(r->compileShader("ok", "technique t { pass p0 { fragment { nonsense } } }"), "");
    r->selectShader("ok");
    EXPECT_EQ(r->getShaderName(), "ok");
}

// The same layers through both renderers.
namespace {

struct DiffCase {
    int mode;
    int format;
    float opacity;
    bool alphaTarget;
    bool scaled;
    bool masked;
};

// Serves as trace text and as part of a file name, so opacity is written as a percentage, 0.5 as
// op50, to avoid a dot.
std::string describe(const DiffCase& c)
{
    std::ostringstream s;
    s << "mode" << c.mode << "_fmt" << c.format << "_op" << static_cast<int>(c.opacity * 100) << (c.alphaTarget ? "_rt" : "_bb")
      << (c.scaled ? "_scaled" : "_plain") << (c.masked ? "_mask" : "");
    return s.str();
}

void fillPattern(ISurface& s, int w, int h, bool withAlpha)
{
    s.lock();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // At the 80 by 60 size used for the comparison, alpha climbs from 40 and reaches its
            // cap of 255 at column 72. Red ends at 188, green at 178 and blue at 62, so no colour
            // channel leaves its byte. A much larger size would spill into the neighbouring
            // channel.
            uint32_t a = withAlpha ? static_cast<uint32_t>(std::min(255, 40 + x * 3)) : 255u;
            uint32_t v = a << 24 | static_cast<uint32_t>(30 + x * 2) << 16 | static_cast<uint32_t>(60 + y * 2) << 8 |
                         static_cast<uint32_t>(200 - x - y);
            std::memcpy(s.getRow(y) + x * 4, &v, 4);
        }
}

// A ramp from 0 at the left edge to exactly 255 at the right, with one byte per pixel; column 40
// of 80 gives 129. The width must be at least 2 because of the division.
void fillMask(ISurface& s, int w, int h)
{
    s.lock();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.getRow(y)[x] = static_cast<uint8_t>((x * 255) / (w - 1));
}

// Both renderers draw the background and the layer; returns the picture
// (the target's for an alpha target, else the screen).
std::shared_ptr<ISurface> render(IGraphicsRenderer& r, const DiffCase& c)
{
    const int W = 256, H = 192, IW = 80, IH = 60;
    auto background = r.createSurface();
    background->allocate(W, H, ISurface::FORMAT_ARGB32, 0);
    background->lock();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t v = 0xFF000000u | static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y) << 8 | 0x40u;
            // Gives the background an alpha ramp, 30 at the left up to 255 from column 225 on, so
            // the alpha formulas meet many target alphas in one picture.
            if (c.alphaTarget)
                v = (static_cast<uint32_t>(std::min(255, x + 30)) << 24) | (v & 0xFFFFFF);
            std::memcpy(background->getRow(y) + x * 4, &v, 4);
        }
    auto image = r.createSurface();
    image->allocate(IW, IH, c.format, 0);
    fillPattern(*image, IW, IH, c.format == ISurface::FORMAT_ARGB32);
    std::shared_ptr<ISurface> mask;
    if (c.masked) {
        mask = r.createSurface();
        mask->allocate(IW, IH, ISurface::FORMAT_ALPHA8, 0);
        fillMask(*mask, IW, IH);
    }
    std::shared_ptr<ISurface> target;
    if (c.alphaTarget) {
        target = r.createSurface();
        target->allocate(W, H, ISurface::FORMAT_ARGB32, ISurface::FLAG_RENDER_TARGET);
    }
    r.beginFrame();
    // A null target means the screen, so this one call serves both kinds of case.
    r.setRenderTarget(target.get());
    auto back = r.createLayer();
    back->setSurface(background);
    auto* backObject = dynamic_cast<IDisplayObject*>(back.get());
    if (c.alphaTarget) {
        // Copy the background in exactly: the first layer of a capture.
        r.setRenderMode(1);
    }
    draw(*backObject);
    auto layer = r.createLayer();
    layer->setSurface(image);
    if (mask)
        layer->setMaskSurface(mask);
    layer->setLayerMode(c.mode);
    // This is the colour of the pattern's pixel (0, 0): red 30, green 60, blue 200. Red depends on
    // the column and green on the row, so in a colour key case exactly one texel matches.
    layer->setTransparentColor(0x1E3CC8);
    // Scaling by 1.5 gives 120 by 90 pixels from (40.25, 30.75) to (160.25, 120.75); compareCase()
    // has these borders as fixed numbers, so change both together. The unscaled layer sits on
    // whole pixels and needs no resampling.
    CMatrix2D m = c.scaled ? CMatrix2D(1.5f, 0, 40.25f, 0, 1.5f, 30.75f) : CMatrix2D(1, 0, 50, 0, 1, 40);
    draw(*dynamic_cast<IDisplayObject*>(layer.get()), m, c.opacity);
    r.setRenderTarget(nullptr);
    if (target) {
        auto copy = CSurface::create();
        copy->allocate(W, H, ISurface::FORMAT_ARGB32, 0);
        copy->lock();
        target->lock();
        // Copied row by row because the target's pitch may be wider than W * 4 bytes.
        for (int y = 0; y < H; ++y)
            std::memcpy(copy->getRow(y), target->getRow(y), W * 4);
        return copy;
    }
    auto shot = CSurface::create();
    r.captureScreen(shot);
    return shot;
}

} // namespace

std::vector<DiffCase> diffCases();
void compareCase(CGpuRenderer& gpu, const DiffCase& c);

// One renderer of each kind for the whole table; every case draws its
// background first.
TEST(GpuVersusSoftware, PicturesAgreeWithinTolerance)
{
    auto gpu = headless(256, 192);
    for (const DiffCase& c : diffCases()) {
        SCOPED_TRACE(describe(c));
        compareCase(*gpu, c);
    }
}

void compareCase(CGpuRenderer& gpuRenderer, const DiffCase& c)
{
    CGpuRenderer* gpu = &gpuRenderer;
    auto presenter = std::make_shared<CNullPresenter>(256, 192);
    // The software renderer is new for each case, while the GPU renderer goes through the whole
    // table and brings along whatever state earlier cases left.
    auto soft = std::make_shared<CGdiRenderer>(presenter);
    ASSERT_FALSE(soft->initialize(nullptr));
    auto a = render(*gpu, c);
    auto b = render(*soft, c);
    // Tolerances: the software blends in 8-bit steps, which cost up to 3
    // levels on opaque targets and up to 12 once an alpha target's colour
    // is divided by its alpha; resampled layers also differ in their
    // bilinear weights, up to 16 levels inside the outline.
    const int perPixel = c.scaled ? 16 : c.alphaTarget ? 12 : 3;
    int worst = 0, over3 = 0, compared = 0;
    auto diff = CSurface::create();
    diff->allocate(256, 192, ISurface::FORMAT_RGB32, 0);
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 256; ++x) {
            uint32_t pa = static_cast<uint32_t>(a->getPixel({x, y})), pb = static_cast<uint32_t>(b->getPixel({x, y}));
            int d = 0;
            // Alpha is compared only for alpha targets; a captured screen counts just its three
            // colour channels.
            for (int ch = 0; ch < (c.alphaTarget ? 4 : 3); ++ch)
                d = std::max(d, std::abs(static_cast<int>((pa >> (8 * ch)) & 255) -
                                         static_cast<int>((pb >> (8 * ch)) & 255)));
            // The outline of a resampled layer is covered differently.
            const bool edge = c.scaled && (std::abs(x - 40) <= 2 || std::abs(x - 160) <= 2 ||
                                           std::abs(y - 30) <= 2 || std::abs(y - 120) <= 2);
            uint32_t grey = static_cast<uint32_t>(std::min(255, d * 8));
            // Stores the difference eight times brighter, so 16 levels show as grey 128 and 32 or
            // more as white. It is written before the outline is skipped, so outline pixels appear
            // in the picture although they do not count.
            std::memcpy(diff->getRow(y) + x * 4, &(grey = 0xFF000000u | grey << 16 | grey << 8 | grey), 4);
            if (edge)
                continue;
            ++compared;
            worst = std::max(worst, d);
            over3 += d > 3;
        }
    const bool ok = worst <= perPixel;
    // The picture is encoded and saved only for a failing case. ADD_FAILURE does not return, so
    // the remaining cases still run and one run lists all that differ.
    if (!ok) {
        std::string file = std::string(TOLVANE_BINARY_DIR) + "/gpu_diff_" + describe(c) + ".png";
        std::vector<uint8_t> png;
        if (!CPng::create()->savePlain(diff, png, -1))
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                        static_cast<std::streamsize>(png.size()));
        ADD_FAILURE() << describe(c) << ": worst " << worst << ", " << over3 << " pixels over 3; diff in " << file;
    }
}

std::vector<DiffCase> diffCases()
{
    // Five modes with 32 combinations each make 160 cases, and leaving out the 16 masked colour
    // key ones brings it to 144.
    std::vector<DiffCase> out;
    for (int mode : {ILayer::LAYERMODE_NORMAL, ILayer::LAYERMODE_ADD, ILayer::LAYERMODE_MULTIPLY,
                     ILayer::LAYERMODE_COLORKEY, ILayer::LAYERMODE_SCREEN})
        for (int format : {ISurface::FORMAT_RGB32, ISurface::FORMAT_ARGB32})
            for (float opacity : {1.0f, 0.5f})
                for (bool alphaTarget : {false, true})
                    for (bool scaled : {false, true})
                        for (bool masked : {false, true}) {
                            // The software colour key draws the image's
                            // colour wherever it is not the key, mask or
                            // not; the GPU pass multiplies the mask in.
                            if (mode == ILayer::LAYERMODE_COLORKEY && masked)
                                continue;
                            out.push_back({mode, format, opacity, alphaTarget, scaled, masked});
                        }
    return out;
}
