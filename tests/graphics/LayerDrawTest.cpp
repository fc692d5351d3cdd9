/*
 * Draws single layers through the software renderer into a small frame and compares the resulting
 * pixels with a reference. Depending on the test, that is pixman's affine composite, a table of
 * worked values, a recomputation of the sampling rule, or the same layer forced through a
 * resampled copy. Screen owns the presenter and renderer and runs a layer through update, draw and
 * commitChanges; properties are set before that sequence, while matrices, screen rectangle and
 * prepared image are read after it. Calls such as allocate and initialize return true for failure.
 */
#include "PixmanReference.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/Rasteriser.h"
#include "platform/CNullPresenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace tolvane;
using tolvane::test::pixmanComposite;

namespace {

constexpr uint32_t BACKGROUND = 0xFF000000;

// The pixel source is a plain function pointer, so a lambda passed here cannot capture; data it
// needs has to be static or global. Four bytes are written per pixel, which limits the format to
// 32-bit ones.
std::shared_ptr<CSurface> imageOf(int w, int h, int format, uint32_t (*pixel)(int, int))
{
    auto s = CSurface::create();
    EXPECT_FALSE(s->allocate(w, h, format, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = pixel(x, y);
            std::memcpy(s->getRow(y) + x * 4, &v, 4);
        }
    return s;
}

// Smooth enough that half a pixel of sampling offset moves a channel by a
// level or two; no pixel is the black background.
uint32_t smooth(int x, int y)
{
    // No channel spills into the next up to x = 71 (40 + 213 = 253) and y = 53 (40 + 212 = 252).
    // The 64 x 48 image used against pixman peaks at red 229, green 228 and blue 140.
    return 0xFF000000u | static_cast<uint32_t>(40 + x * 3) << 16 | static_cast<uint32_t>(40 + y * 4) << 8 |
           static_cast<uint32_t>(30 + x + y);
}

uint32_t pixelAt(ISurface& s, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, s.getRow(y) + x * 4, 4);
    return v;
}

struct Screen {
    std::shared_ptr<CNullPresenter> presenter;
    std::shared_ptr<CGdiRenderer> renderer;
    Screen(int w, int h) : presenter(std::make_shared<CNullPresenter>(w, h))
    {
        renderer = std::make_shared<CGdiRenderer>(presenter);
        EXPECT_FALSE(renderer->initialize(nullptr));
        renderer->fill(BACKGROUND);
    }
    std::shared_ptr<CLayer> layer(std::shared_ptr<ISurface> image)
    {
        auto l = std::dynamic_pointer_cast<CLayer>(renderer->createLayer());
        l->setSurface(std::move(image));
        return l;
    }
    // The same parent matrix and alpha go to both update and draw. commitChanges comes last and
    // leaves the layer's change flags at zero, so a later draw sees just what was set in between.
    void draw(IDisplayObject& o, const CMatrix2D& parent = CMatrix2D(), float alpha = 1.0f)
    {
        o.update(parent, alpha);
        o.draw(parent, alpha);
        o.commitChanges();
    }
    std::vector<uint32_t> pixels()
    {
        std::vector<uint32_t> out;
        for (int y = 0; y < renderer->getHeight(); ++y)
            for (int x = 0; x < renderer->getWidth(); ++x)
                out.push_back(pixelAt(*renderer, x, y));
        return out;
    }
};

// Nearest sampling instead of bilinear for every rebuilt image.
class NearestLayer : public CLayer {
public:
    using CLayer::CLayer;
    void prepareImage(const CMatrix2D& world, int32_t flags, bool) override { CLayer::prepareImage(world, flags, false); }
};

struct TransformCase {
    const char* name;
    float left, top, anchorX, anchorY, xScale, yScale, rotate;
    bool reverseX, reverseY;
};

// Marks pixels whose 3 x 3 neighbourhood mixes covered and uncovered ones, on both sides of the
// outline. Positions outside the frame count as uncovered, so a covered pixel at the frame's edge
// is border too. A lone 3 x 3 block marks the 5 x 5 area around it except its centre, 24 pixels.
std::vector<bool> border(const std::vector<bool>& covered, int w, int h)
{
    std::vector<bool> out(covered.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    bool n = nx >= 0 && ny >= 0 && nx < w && ny < h && covered[ny * w + nx];
                    if (n != covered[y * w + x])
                        out[y * w + x] = true;
                }
    return out;
}

class LayerTransform : public testing::TestWithParam<std::tuple<TransformCase, bool>> {};

// Runs one transform through the layer and, using the layer's own inverse matrix, through pixman.
// Coverage may differ next to either outline, where the two can round differently; elsewhere it
// must agree and the colours must stay within the tolerance.
TEST_P(LayerTransform, MatchesPixmanAffineComposite)
{
    const auto& [c, nearest] = GetParam();
    const int W = 200, H = 160;
    Screen screen(W, H);
    auto image = imageOf(64, 48, ISurface::FORMAT_ARGB32, smooth);
    std::shared_ptr<CLayer> layer;
    if (nearest) {
        layer = std::make_shared<NearestLayer>(screen.renderer);
        layer->setSurface(image);
    } else {
        layer = screen.layer(image);
    }
    layer->setLeft(c.left);
    layer->setTop(c.top);
    layer->setAnchorX(c.anchorX);
    layer->setAnchorY(c.anchorY);
    layer->setXScale(c.xScale);
    layer->setYScale(c.yScale);
    layer->setRotate(c.rotate);
    layer->setReverseX(c.reverseX);
    layer->setReverseY(c.reverseY);
    screen.draw(*layer);
    std::vector<uint32_t> ours = screen.pixels();

    // pixman maps each destination pixel centre through the inverse.
    const CMatrix2D& inv = layer->getInverseWorldMatrix();
    // pixman works directly on these vectors without copying, so they have to outlive both image
    // handles. ref starts as the same black the screen was filled with.
    std::vector<uint32_t> src(64 * 48), ref(static_cast<size_t>(W) * H, BACKGROUND);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            src[y * 64 + x] = smooth(x, y);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 48, src.data(), 64 * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, ref.data(), W * 4);
    pixman_transform_t t = test::pixmanTransform(inv);
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, nearest ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Outside the source pixman then reads transparent pixels, and OVER leaves the background
    // there, which the coverage test relies on.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_NONE);
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, W, H);
    pixman_image_unref(s);
    pixman_image_unref(d);

    std::vector<bool> covO(ours.size()), covP(ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        covO[i] = (ours[i] & 0xFFFFFF) != (BACKGROUND & 0xFFFFFF);
        covP[i] = (ref[i] & 0xFFFFFF) != (BACKGROUND & 0xFFFFFF);
    }
    std::vector<bool> bO = border(covO, W, H), bP = border(covP, W, H);
    // Half a pixel of sampling offset on a slope of 4 levels a pixel, and
    // the rounding of both interpolations.
    const int tolerance = nearest ? 10 : 8;
    int interior = 0, covered = 0, worst = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            size_t i = static_cast<size_t>(y) * W + x;
            covered += covP[i];
            bool edge = bO[i] || bP[i];
            if (covO[i] != covP[i]) {
                ASSERT_TRUE(edge) << c.name << " coverage differs inside at " << x << "," << y;
                continue;
            }
            // Border pixels are left out of the colour check: near the outline pixman's bilinear
            // sample mixes in transparent black, while the layer takes its image's last column or
            // row unblended.
            if (!covO[i] || edge)
                continue;
            ++interior;
            for (int k = 0; k < 3; ++k) {
                int diff = std::abs(static_cast<int>((ours[i] >> (8 * k)) & 255) -
                                    static_cast<int>((ref[i] >> (8 * k)) & 255));
                worst = std::max(worst, diff);
                ASSERT_LE(diff, tolerance) << c.name << " at " << x << "," << y << std::hex << " ours " << ours[i]
                                           << " pixman " << ref[i];
            }
        }
    EXPECT_GT(covered, 0) << c.name;
    // Guards against a pass with hardly anything compared: over half of the pixels pixman covered
    // must have reached the colour check.
    EXPECT_GT(interior * 2, covered) << c.name << ": too little of the layer to compare";
    RecordProperty("worst", worst);
}

// The anchor 32, 24 is the middle of the 64 x 48 image, so those rows turn or mirror about the
// centre. With both filters the eleven rows give 22 tests, named like Rotate90Nearest.
const TransformCase TRANSFORMS[] = {
    {"WholePixelMove", 20, 30, 0, 0, 1, 1, 0, false, false},
    {"FractionalMove", 20.25f, 30.75f, 0, 0, 1, 1, 0, false, false},
    {"ScaleUp", 10, 10, 0, 0, 1.5f, 2.0f, 0, false, false},
    {"ScaleDown", 10, 10, 0, 0, 0.75f, 0.6f, 0, false, false},
    {"Rotate30AboutCentre", 60, 50, 32, 24, 1, 1, 30, false, false},
    {"RotateMinus45Scaled", 60, 50, 32, 24, 1.3f, 1.3f, -45, false, false},
    {"Rotate90", 60, 40, 0, 0, 1, 1, 90, false, false},
    {"MirrorX", 30, 20, 32, 0, 1, 1, 0, true, false},
    {"MirrorY", 30, 20, 0, 24, 1, 1, 0, false, true},
    {"MirrorBothRotated", 70, 60, 32, 24, 1.2f, 0.9f, 15, true, true},
    {"HalfOffTheLeft", -30, 40, 32, 24, 1, 1, 20, false, false},
};

INSTANTIATE_TEST_SUITE_P(Table, LayerTransform, testing::Combine(testing::ValuesIn(TRANSFORMS), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<TransformCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Nearest" : "Bilinear");
                         });

std::shared_ptr<CSurface> maskOf(const std::vector<int>& values)
{
    auto m = CSurface::create();
    EXPECT_FALSE(m->allocate(static_cast<int>(values.size()), 1, ISurface::FORMAT_ALPHA8, 0));
    for (size_t i = 0; i < values.size(); ++i)
        m->getRow(0)[i] = static_cast<uint8_t>(values[i]);
    return m;
}

// White over the black frame: each pixel shows the alpha it was drawn with
// (an alpha of 255 blends to 254, as every alpha-source blend does).
TEST(LayerDraw, OpacityMaskAndMaskTransition)
{
    // White times alpha over 256, rounded down, gives the wanted values. Opacity 0.5 becomes 128,
    // and 255 * 128 / 256 is 127. With a mask the two multiply first: 64 under 128 gives 32, then
    // 255 * 32 / 256 is 31. With vague 16 and step 100 the alpha falls from full at mask value 84
    // to zero at 116, so 92 gives 192 and shows 191. The unmasked opaque row stays at 255 because
    // no alpha is applied.
    struct Row {
        const char* what;
        float opacity;
        std::vector<int> mask; // empty: none
        int vague, step;
        std::vector<int> want; // blue channel per column
    } rows[] = {
        {"full", 1.0f, {}, -1, 0, {255, 255, 255, 255}},
        {"half opacity is 128", 0.5f, {}, -1, 0, {127, 127, 127, 127}},
        {"opacity 0.1 rounds to 26", 0.1f, {}, -1, 0, {25, 25, 25, 25}},
        {"mask values become alpha", 1.0f, {0, 1, 128, 255}, -1, 0, {0, 0, 127, 254}},
        {"mask under half opacity", 0.5f, {0, 64, 128, 255}, -1, 0, {0, 31, 63, 126}},
        {"transition with no soft edge is a step", 1.0f, {99, 100, 101, 255}, 0, 100, {254, 254, 0, 0}},
        {"soft edge ramp", 1.0f, {84, 92, 108, 116}, 16, 100, {254, 191, 63, 0}},
    };
    for (const Row& r : rows) {
        Screen screen(4, 1);
        // The top byte of these pixels is zero, yet the first row expects full white: an RGB32
        // image is drawn as opaque whatever that byte holds.
        auto layer = screen.layer(imageOf(4, 1, ISurface::FORMAT_RGB32, [](int, int) { return 0x00FFFFFFu; }));
        layer->setAlpha(r.opacity);
        if (!r.mask.empty()) {
            layer->setMaskSurface(maskOf(r.mask));
            layer->setMaskTransition(r.vague, r.step);
        }
        screen.draw(*layer);
        std::vector<int> got;
        for (uint32_t p : screen.pixels())
            got.push_back(static_cast<int>(p & 255));
        EXPECT_EQ(got, r.want) << r.what;
    }
}

TEST(LayerDraw, SoftEdgeRampValues)
{
    Screen screen(4, 1);
    auto layer = screen.layer(imageOf(4, 1, ISurface::FORMAT_ARGB32, smooth));
    layer->setMaskSurface(maskOf({92, 100, 115, 116}));
    layer->setMaskTransition(16, 100);
    screen.draw(*layer);
    auto ramp = layer->getMaskRamp();
    ASSERT_TRUE(ramp);
    // floor((116 - 92) x 8) = 192.
    EXPECT_EQ(ramp->getPixel(TPoint<int>(0, 0)), 192);
    EXPECT_EQ(ramp->getPixel(TPoint<int>(1, 0)), 128);
    EXPECT_EQ(ramp->getPixel(TPoint<int>(2, 0)), 8);
    EXPECT_EQ(ramp->getPixel(TPoint<int>(3, 0)), 0);
}

TEST(LayerDraw, DirectImageAndPreparedCopies)
{
    Screen screen(100, 50);
    auto image = imageOf(8, 4, ISurface::FORMAT_RGB32, smooth);
    auto layer = screen.layer(image);
    layer->setLeft(10);
    screen.draw(*layer);
    EXPECT_EQ(layer->getPreparedImage(), image) << "a whole-pixel position blends the image itself";
    EXPECT_EQ(pixelAt(*screen.renderer, 10, 0), smooth(0, 0));

    layer->setLeft(10.5f);
    screen.draw(*layer);
    EXPECT_EQ(layer->getPreparedImage(), image);
    EXPECT_EQ(layer->getScreenRect().getLeft(), 11);
    EXPECT_EQ(pixelAt(*screen.renderer, 11, 0), smooth(0, 0));

    // Rotated and half off the left: clamped, and rebuilt after a move.
    layer->setLeft(-4);
    layer->setRotate(10);
    screen.draw(*layer);
    EXPECT_EQ(layer->getScreenRect().getLeft(), 0);
    EXPECT_TRUE(layer->isEdgeClipped());
    // Holding this pointer keeps the old copy alive, so a new one cannot reuse its address and the
    // comparison after the move is meaningful.
    auto before = layer->getPreparedImage();
    EXPECT_NE(before, image);
    layer->setLeft(-3);
    screen.draw(*layer);
    // Even a move by one whole pixel needs a new copy here, because a copy cut off at the screen's
    // edge lacks the pixels that the move brings in.
    EXPECT_NE(layer->getPreparedImage(), before);

    // The same place without rotation keeps blending the image itself.
    layer->setRotate(0);
    screen.draw(*layer);
    EXPECT_EQ(layer->getPreparedImage(), image);

    // Negative has no software draw: the image shows unchanged.
    Screen plain(8, 4);
    auto negative = plain.layer(image);
    negative->setNegative(true);
    plain.draw(*negative);
    EXPECT_EQ(pixelAt(*plain.renderer, 3, 2), smooth(3, 2));
}

// The wanted columns fit a left edge at floor(left + 0.5). For -4.3 that is -4, which puts the
// four columns at -4 to -1, off screen; rounding -3.8 toward zero would give -3 and show column 3
// at target 0. For -3.5 it is exactly -3, so column 3 shows, with blue 10 + 3 * 20 = 70.
TEST(LayerDraw, LeftEdgeRoundsDown)
{
    auto columns = [](int x, int) { return 0xFF000000u | static_cast<uint32_t>(10 + x * 20); };
    struct Row {
        float left;
        std::vector<int> want; // blue of the target's first four columns
    } rows[] = {
        {-2, {50, 70, 0, 0}},     // image columns 2 and 3
        {-4.3f, {0, 0, 0, 0}},    // wholly off screen
        {-3.5f, {70, 0, 0, 0}},   // the last column's centre lies at 0
        {1, {0, 10, 30, 50}},
    };
    for (const Row& r : rows) {
        Screen screen(4, 1);
        auto layer = screen.layer(imageOf(4, 1, ISurface::FORMAT_RGB32, columns));
        layer->setLeft(r.left);
        screen.draw(*layer);
        std::vector<int> got;
        for (uint32_t p : screen.pixels())
            got.push_back(static_cast<int>(p & 255));
        EXPECT_EQ(got, r.want) << r.left;
    }
}

// A turned layer's pixel rectangle can change size when it moves by a fraction. A prepared copy
// kept from the last place would then no longer fit the rectangle being drawn, so both sizes are
// compared after each of the forty moves.
TEST(LayerDraw, FractionalMovesOfATurnedLayerRebuildWhenTheSizeChanges)
{
    Screen screen(120, 100);
    auto layer = screen.layer(imageOf(30, 20, ISurface::FORMAT_ARGB32, smooth));
    layer->setRotate(33);
    layer->setXScale(1.37f);
    layer->setLeft(40);
    layer->setTop(30);
    screen.draw(*layer);
    bool resized = false;
    for (int i = 1; i <= 40; ++i) {
        int before = layer->getScreenRect().getWidth() * 1000 + layer->getScreenRect().getHeight();
        layer->setLeft(40 + i * 0.37f);
        layer->setTop(30 + i * 0.29f);
        screen.draw(*layer);
        int after = layer->getScreenRect().getWidth() * 1000 + layer->getScreenRect().getHeight();
        resized = resized || before != after;
        auto prepared = layer->getPreparedImage();
        ASSERT_TRUE(prepared);
        ASSERT_EQ(prepared->getWidth(), layer->getScreenRect().getWidth()) << i;
        ASSERT_EQ(prepared->getHeight(), layer->getScreenRect().getHeight()) << i;
    }
    EXPECT_TRUE(resized) << "no move changed the rectangle's size";
}

// No property of the layer changes between the two draws, just the parent matrix handed to them,
// so the rebuild has to follow from that matrix. The five-degree turn makes the layer need a
// prepared copy from the start; an upright layer could blend the image itself.
TEST(LayerDraw, ScaledParentRebuildsTheChild)
{
    Screen screen(64, 64);
    auto layer = screen.layer(imageOf(8, 8, ISurface::FORMAT_ARGB32, smooth));
    CMatrix2D parent;
    parent.rotate(5);
    screen.draw(*layer, parent);
    int small = layer->getScreenRect().getWidth();
    parent.scale(3, 3);
    screen.draw(*layer, parent);
    EXPECT_GT(layer->getScreenRect().getWidth(), small * 2);
    EXPECT_EQ(layer->getPreparedImage()->getWidth(), layer->getScreenRect().getWidth());
}

TEST(LayerDraw, EightBitImagesDrawNothing)
{
    Screen screen(16, 16);
    auto image = CSurface::create();
    ASSERT_FALSE(image->allocate(4, 4, ISurface::FORMAT_ALPHA8, 0));
    image->fill(0xFF);
    for (float rotate : {0.0f, 30.0f}) {
        auto layer = screen.layer(image);
        layer->setRotate(rotate);
        layer->setLeft(2.5f);
        screen.draw(*layer);
        EXPECT_TRUE(screen.pixels() == std::vector<uint32_t>(256, BACKGROUND)) << rotate;
    }
}

TEST(LayerDraw, CaptureModeReplacesTheTarget)
{
    // The blended rows work out as 0x80 times an alpha of 128 over 256, which is 0x40 on a cleared
    // target. That alpha comes from the pixels' top byte in the ARGB32 row and from the opacity in
    // the half-opacity row; the two opaque RGB32 rows keep 0x80. Alpha bytes are masked off in the
    // comparison.
    struct Row {
        const char* what;
        int format; // image format
        bool fullScreen;
        float opacity;
        uint32_t inside, outside; // target pixels after the draw
    } rows[] = {
        {"full-screen opaque layer replaces", ISurface::FORMAT_RGB32, true, 1.0f, 0xFF808080, 0xFF808080},
        {"small opaque layer clears around it", ISurface::FORMAT_RGB32, false, 1.0f, 0xFF808080, 0},
        {"alpha layer blends onto the cleared target", ISurface::FORMAT_ARGB32, true, 1.0f, 0x00404040, 0x00404040},
        {"half opacity blends onto the cleared target", ISurface::FORMAT_RGB32, false, 0.5f, 0x00404040, 0},
    };
    for (const Row& r : rows) {
        Screen screen(4, 4);
        screen.renderer->fill(0xFFFFFFFF);
        int side = r.fullScreen ? 4 : 2;
        auto layer = screen.layer(imageOf(side, side, r.format, [](int, int) { return 0x80808080u; }));
        layer->setAlpha(r.opacity);
        // The capture clears when it starts; the previous picture is gone
        // even where no layer draws.
        screen.renderer->setRenderMode(1);
        // White is put back after the capture has begun, so a zero outside the small layer shows
        // that the layer's own draw cleared the target. The draw also ends the capture, which the
        // mode of 0 after it confirms.
        screen.renderer->fill(0xFFFFFFFF);
        screen.draw(*layer);
        EXPECT_EQ(screen.renderer->getRenderMode(), 0) << r.what;
        EXPECT_EQ(pixelAt(*screen.renderer, 0, 0) & 0xFFFFFF, r.inside & 0xFFFFFF) << r.what << std::hex << " "
                                                                                    << pixelAt(*screen.renderer, 0, 0);
        EXPECT_EQ(pixelAt(*screen.renderer, 3, 3) & 0xFFFFFF, r.outside & 0xFFFFFF) << r.what;
    }
    Screen empty(4, 4);
    empty.renderer->fill(0xFFFFFFFF);
    empty.renderer->setRenderMode(1);
    EXPECT_TRUE(empty.pixels() == std::vector<uint32_t>(16, 0)) << "a capture in which nothing draws is empty";
}

TEST(LayerDraw, WildNumbersStayInsideTheSurfaces)
{
    // Converting a NaN or 1e30 to an int is undefined in C++, so such positions have to be dealt
    // with before a conversion. At scale 65536 the 4-pixel image spans 262144 pixels and the
    // inverse step is 1/65536, the smallest nonzero step of a 16.16 number. With the anchor at the
    // image's centre the screen lies inside the enlarged image, so something must be drawn.
    struct Row {
        const char* what;
        float left, scale, rotate;
        int drawn; // -1: either way, as long as nothing is touched outside
    } rows[] = {
        {"far right", 1e30f, 1, 0, 0},
        {"far left", -1e30f, 1, 0, 0},
        {"not a number", std::nanf(""), 1, 0, 0},
        {"largest scale about the centre", 6, 65536, 0, 1},
        {"largest scale turned", 6, 65536, 45, 1},
        {"tiny scale", 5, 1e-30f, 0, -1},
    };
    for (const Row& r : rows) {
        Screen screen(16, 8);
        auto layer = screen.layer(imageOf(4, 4, ISurface::FORMAT_RGB32, smooth));
        layer->setAnchorX(2);
        layer->setAnchorY(2);
        layer->setTop(2);
        layer->setLeft(r.left);
        layer->setXScale(r.scale);
        layer->setYScale(r.scale);
        layer->setRotate(r.rotate);
        screen.draw(*layer);
        bool drawn = screen.pixels() != std::vector<uint32_t>(16 * 8, BACKGROUND);
        if (r.drawn >= 0) {
            EXPECT_EQ(drawn, r.drawn == 1) << r.what;
        }
    }
}

// The prepared copy of a turned layer, pixel by pixel from the sampling
// rule: 16.16 positions stepped by the inverse matrix from the rectangle's
// corner, four weights of eight bits, each term rounded down.
TEST(LayerDraw, BilinearSamplesFollowTheWeights)
{
    Screen screen(64, 64);
    std::mt19937 rng(5);
    // Static because the lambda handed to imageOf cannot capture it. The mt19937 sequence for a
    // given seed is fixed by the standard, so a failure repeats.
    static std::vector<uint32_t> noise(16 * 12);
    for (auto& v : noise)
        v = rng();
    auto image = imageOf(16, 12, ISurface::FORMAT_ARGB32, [](int x, int y) { return noise[y * 16 + x]; });
    auto layer = screen.layer(image);
    layer->setLeft(20.3f);
    layer->setTop(10.6f);
    layer->setRotate(27);
    layer->setXScale(1.7f);
    screen.draw(*layer);
    auto prepared = layer->getPreparedImage();
    ASSERT_TRUE(prepared);
    ASSERT_NE(prepared, image);

    const CMatrix2D& world = layer->getWorldMatrix();
    const CMatrix2D& inv = layer->getInverseWorldMatrix();
    // The copy's corner is the smallest x and y over the four corner pixel centres, 0.5 and 15.5
    // by 0.5 and 11.5, moved into the world and clamped at zero. The clamp comes before the
    // inverse mapping, so sampling starts at the part that is on the screen.
    float minX = 1e9f, minY = 1e9f;
    for (float cx : {0.5f, 15.5f})
        for (float cy : {0.5f, 11.5f}) {
            TPoint<float> p = world.apply(cx, cy);
            minX = std::min(minX, p.getX());
            minY = std::min(minY, p.getY());
        }
    TPoint<float> start = inv.apply(std::max(0.0f, minX), std::max(0.0f, minY));
    int64_t x0 = static_cast<int64_t>(static_cast<double>(start.getX()) * 65536);
    int64_t y0 = static_cast<int64_t>(static_cast<double>(start.getY()) * 65536);
    int64_t ax = static_cast<int64_t>(static_cast<double>(inv.a) * 65536), ay = static_cast<int64_t>(static_cast<double>(inv.d) * 65536);
    int64_t bx = static_cast<int64_t>(static_cast<double>(inv.b) * 65536), by = static_cast<int64_t>(static_cast<double>(inv.e) * 65536);
    int bilinear = 0;
    for (int j = 0; j < prepared->getHeight(); ++j)
        for (int i = 0; i < prepared->getWidth(); ++i) {
            int64_t px = x0 + i * ax + j * bx, py = y0 + i * ay + j * by;
            // The shift rounds down, so a position just left of the image gives -1 and is
            // rejected; division would give 0 and let it in.
            int64_t sx = px >> 16, sy = py >> 16;
            uint32_t want = 0;
            if (sx >= 0 && sy >= 0 && sx <= 15 && sy <= 11) {
                auto at = [&](int64_t x, int64_t y) { return noise[y * 16 + x]; };
                // The last column and row have no neighbour to blend with, so the pixel is taken
                // as it is. Outside the image the wanted value stays 0, fully transparent.
                if (sx == 15 || sy == 11) {
                    want = at(sx, sy);
                } else {
                    ++bilinear;
                    int fx = static_cast<int>((px >> 8) & 255), fy = static_cast<int>((py >> 8) & 255);
                    // The weights can total more than 256: with fx = fy = 0 they are 256, 1, 1 and
                    // 1. A weight of 1 adds nothing, since 255 * 1 >> 8 is 0, so the pixel itself
                    // comes out unchanged. Each product is shifted on its own below; one shift of
                    // the sum could give a different result.
                    int w00 = (((256 - fy) * (255 - fx)) >> 8) + 1, w10 = (((256 - fy) * fx) >> 8) + 1;
                    int w01 = (((fy + 1) * (255 - fx)) >> 8) + 1, w11 = (((fy + 1) * fx) >> 8) + 1;
                    for (int c = 0; c < 4; ++c) {
                        auto ch = [&](uint32_t v) { return static_cast<int>((v >> (8 * c)) & 255); };
                        int v = ((ch(at(sx, sy)) * w00) >> 8) + ((ch(at(sx + 1, sy)) * w10) >> 8) +
                                ((ch(at(sx, sy + 1)) * w01) >> 8) + ((ch(at(sx + 1, sy + 1)) * w11) >> 8);
                        want |= static_cast<uint32_t>(std::min(v, 255)) << (8 * c);
                    }
                }
            }
            ASSERT_EQ(pixelAt(*prepared, i, j), want) << i << "," << j;
        }
    EXPECT_GT(bilinear, 100);
}

} // namespace

namespace {

// The constant blue keeps column 0, whose red is 0, distinct from the black background. Red
// reaches 210 at column 7 of the 8-pixel image.
uint32_t column(int x, int)
{
    return 0xFF000000u | static_cast<uint32_t>(x * 30) << 16 | 0x40u;
}

TEST(LayerClip, TheClipPicksTheShownPart)
{
    // The clip's first column lands on the layer's left: a 2 x 1 clip from column 3 at left 0
    // shows columns 3 and 4, and the rest stays background. The 1 x 1 clip has to be told apart
    // from the empty one, which shows the whole image.
    struct Row {
        const char* what;
        TRect<float> clip;
        float left;
        // Target column 0..3 shows image column ... (-1: background).
        int shown[4];
    } rows[] = {
        // The same four edges as the empty default.
        {"1 x 1 at the origin", TRect<float>(0, 0, 1, 1), 0, {0, -1, -1, -1}},
        {"2 x 1 from column 3", TRect<float>(3, 0, 2, 1), 0, {3, 4, -1, -1}},
        // The start 0.99999994 plus 3 is 4 as floats, and just below 4 in
        // double: the column a pixel's left edge meets is column 4.
        {"a start just short of a whole column", TRect<float>(3, 0, 4, 1), -0.99999994f, {4, 5, 6, -1}},
        {"the empty clip shows everything", TRect<float>(), 0, {0, 1, 2, 3}},
    };
    for (const Row& row : rows) {
        Screen screen(4, 1);
        auto layer = screen.layer(imageOf(8, 1, ISurface::FORMAT_RGB32, column));
        layer->setLeft(row.left);
        layer->setClipRect(row.clip);
        screen.draw(*layer);
        for (int x = 0; x < 4; ++x) {
            uint32_t expected = row.shown[x] < 0 ? BACKGROUND : column(row.shown[x], 0);
            EXPECT_EQ(pixelAt(*screen.renderer, x, 0), expected) << row.what << " at " << x;
        }
    }
}

// Every clipped layer resampled into a copy, as before the direct draw.
class ResampledLayer : public CLayer {
public:
    explicit ResampledLayer(std::shared_ptr<IGraphicsRenderer> renderer) : CLayer(std::move(renderer))
    {
        // This flag alone separates the two kinds of layer compared below.
        m_directClips = false;
    }
};

struct DirectCase {
    const char* what;
    TRect<float> clip;
    float left, top;
    int direct; // without a mask the image itself is blended: 1 yes, 0 no, -1 either
};

// Clips are x, y, width and height on a 16 x 12 image. The first covers columns 2 to 10 and rows 3
// to 8. At left 26, nine columns reach 35 on the 32-pixel screen and are cut there, still drawn
// directly. A clip of 20 columns from 10 would end at 30, past the image's 16, and is expected not
// to blend the image itself.
const DirectCase DIRECT_CASES[] = {
    {"inside", TRect<float>(2, 3, 9, 6), 5, 7, 1},
    {"the whole image as the clip", TRect<float>(0, 0, 16, 12), 4, 2, 1},
    {"a fractional place", TRect<float>(2, 3, 9, 6), 5.4f, 7.6f, 1},
    {"just short of a whole pixel", TRect<float>(3, 1, 5, 4), -0.99999994f, 2.5f, 1},
    {"a fractional clip", TRect<float>(2.5f, 3.25f, 6.3f, 4.7f), 6, 6, -1},
    {"off the left and the top", TRect<float>(2, 3, 9, 6), -4, -3, 1},
    {"off the right and the bottom", TRect<float>(2, 3, 9, 6), 26, 20, 1},
    {"wholly off the screen", TRect<float>(2, 3, 9, 6), 40, 2, 0},
    {"a clip past the image's right", TRect<float>(10, 4, 20, 5), 3, 3, 0},
    {"a clip past the image's bottom", TRect<float>(1, 8, 5, 9), 3, 3, 0},
    {"a clip beyond the image", TRect<float>(20, 20, 4, 4), 3, 3, 0},
};

// A fixed function of the position, so both passes start from identical images. The arithmetic is
// unsigned and wraps around on overflow. Position (0, 0) meets the first condition and gets alpha
// 0.
uint32_t noisy(int x, int y)
{
    uint32_t v = static_cast<uint32_t>(x * 2654435761u ^ y * 40503u) * 2246822519u;
    // Transparent and opaque pixels among the partial ones.
    if ((x + y) % 5 == 0)
        v &= 0x00FFFFFFu;
    else if ((x + 2 * y) % 7 == 0)
        v |= 0xFF000000u;
    return v;
}

// The direct draw of a clipped, unturned layer against its resampled copy,
// byte for byte: every blend mode, both image formats, opacities, a mask,
// capture mode, an alpha target, the clip at the image's and the screen's
// edges, and a second frame after a move.
TEST(LayerClip, DirectDrawEqualsTheResampledCopy)
{
    // Eleven cases, two formats, five modes, two opacities and four variants make 880
    // combinations, each drawn once per kind of layer on a fresh screen. Mask, capture and alpha
    // target are tried one at a time; variant 0 has none of them.
    const int W = 32, H = 24;
    for (const DirectCase& c : DIRECT_CASES)
        for (int format : {ISurface::FORMAT_ARGB32, ISurface::FORMAT_RGB32})
            for (int mode = 0; mode <= 4; ++mode)
                for (float opacity : {1.0f, 0.5f})
                    for (int variant = 0; variant < 4; ++variant) {
                        const bool masked = variant == 1, capture = variant == 2, alphaTarget = variant == 3;
                        std::ostringstream what;
                        what << c.what << " format " << format << " mode " << mode << " opacity " << opacity
                             << " variant " << variant;
                        auto image = imageOf(16, 12, format, noisy);
                        std::shared_ptr<CSurface> mask;
                        if (masked) {
                            std::vector<int> values;
                            for (int i = 0; i < 16; ++i)
                                values.push_back(i * 17);
                            mask = CSurface::create();
                            ASSERT_FALSE(mask->allocate(16, 12, ISurface::FORMAT_ALPHA8, 0));
                            for (int y = 0; y < 12; ++y)
                                for (int x = 0; x < 16; ++x)
                                    mask->getRow(y)[x] = static_cast<uint8_t>(values[(x + y) % 16]);
                        }
                        std::vector<uint32_t> drawn[2];
                        for (int resampled = 0; resampled < 2; ++resampled) {
                            Screen screen(W, H);
                            // Swapping and shifting the coordinates gives the target a different
                            // pattern from the image. The bit set here keeps its alpha at 32 or
                            // more, so no target pixel starts fully transparent.
                            auto target = imageOf(W, H, ISurface::FORMAT_ARGB32, [](int x, int y) {
                                return noisy(y + 3, x + 1) | 0x20000000u;
                            });
                            if (alphaTarget)
                                screen.renderer->setRenderTarget(target.get());
                            else
                                for (int y = 0; y < H; ++y)
                                    std::memcpy(screen.renderer->getRow(y), target->getRow(y), W * 4);
                            std::shared_ptr<CLayer> layer;
                            if (resampled)
                                layer = std::make_shared<ResampledLayer>(screen.renderer);
                            else
                                layer = std::dynamic_pointer_cast<CLayer>(screen.renderer->createLayer());
                            layer->setSurface(image);
                            if (mask)
                                layer->setMaskSurface(mask);
                            layer->setClipRect(c.clip);
                            layer->setLayerMode(mode);
                            // Taken from the image's own pixel (5, 6), so at least one pixel
                            // carries this colour, and it lies within the first clip.
                            layer->setTransparentColor(static_cast<int>(noisy(5, 6) & 0xFFFFFF));
                            layer->setAlpha(opacity);
                            layer->setLeft(c.left);
                            layer->setTop(c.top);
                            if (capture)
                                screen.renderer->setRenderMode(1);
                            screen.draw(*layer);
                            if (!resampled && !masked && c.direct == 1) {
                                EXPECT_EQ(layer->getPreparedImage(), image) << what.str();
                            }
                            if (!resampled && c.direct == 0) {
                                EXPECT_NE(layer->getPreparedImage(), image) << what.str();
                            }
                            // The next frame, one whole pixel on.
                            layer->setLeft(c.left + 1);
                            // The second frame is drawn over the first without a fill in between,
                            // so the final pixels can carry traces of both. Capture is requested
                            // before the first frame alone.
                            screen.draw(*layer);
                            ISurface& shown = alphaTarget ? static_cast<ISurface&>(*target) : *screen.renderer;
                            for (int y = 0; y < H; ++y)
                                for (int x = 0; x < W; ++x)
                                    drawn[resampled].push_back(pixelAt(shown, x, y));
                        }
                        EXPECT_TRUE(drawn[0] == drawn[1]) << what.str();
                    }
}

// Setting the clip already in place must leave the change flags at zero. Going from the default to
// 1 x 1 at the origin still has to count as a change although both have the same edges, so
// comparing edges alone would miss it. Each draw commits the changes, which gives the next check a
// clean start.
TEST(LayerClip, OnlyAnEqualClipIsNoChange)
{
    Screen screen(4, 1);
    auto layer = screen.layer(imageOf(8, 1, ISurface::FORMAT_RGB32, column));
    screen.draw(*layer);
    EXPECT_EQ(layer->getChangeFlags(), 0);
    layer->setClipRect(TRect<float>());
    EXPECT_EQ(layer->getChangeFlags(), 0) << "the default again";
    layer->setClipRect(TRect<float>(0, 0, 1, 1));
    EXPECT_NE(layer->getChangeFlags() & IDisplayObject::CHANGE_CONTENT, 0) << "1 x 1 at the origin";
    screen.draw(*layer);
    layer->setClipRect(TRect<float>(0, 0, 1, 1));
    EXPECT_EQ(layer->getChangeFlags(), 0) << "the same clip again";
}

} // namespace
