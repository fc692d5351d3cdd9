/*
 * Checks blending, scaling, tiling and rectangle clipping of 32-bit surfaces against results
 * obtained in another way. Blends are compared with pixman over a grid of pixel pairs, with a
 * formula written out here where pixman has no such operator, and with single pixels worked out by
 * hand that fix the rounding. Further tests set one large call against many calls of one row or
 * one pixel, which must agree bit for bit. surfaceOf and pixelsOf carry pixels between surfaces
 * and plain vectors of 0xAARRGGBB words. Random pixels use fixed seeds, so a failure repeats on
 * the next run.
 */
#include "PixmanReference.h"
#include "graphics/CSurface.h"
#include "graphics/Rasteriser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace tolvane;
using tolvane::test::pixmanComposite;
using tolvane::test::premultiply;

namespace {

// The values are passed to blendRect as its mode and also index the operator table and the names
// below, so their order must not change.
enum { NORMAL = 0, ADD = 1, MULTIPLY = 2, COLORKEY = 3, SCREEN = 4 };
// Has no alpha part; pixels are compared with it by their low 24 bits.
constexpr uint32_t KEY = 0x00FF00;

// Copies row by row through getRow, so it does not depend on how far apart the surface's rows lie.
// The format must be one with four bytes per pixel, and pixels must hold w * h values. A failed
// allocation is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::shared_ptr<CSurface> surfaceOf(const std::vector<uint32_t>& pixels, int w, int h, int format)
{
    auto s = CSurface::create();
    EXPECT_FALSE(s->allocate(w, h, format, 0));
    for (int y = 0; y < h; ++y)
        std::memcpy(s->getRow(y), pixels.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w) * 4);
    return s;
}

// Packs the rows without gaps and keeps the fourth byte as stored, even for formats without alpha,
// so tests can check that byte too.
std::vector<uint32_t> pixelsOf(ISurface& s)
{
    std::vector<uint32_t> out(static_cast<size_t>(s.getWidth()) * s.getHeight());
    for (int y = 0; y < s.getHeight(); ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * s.getWidth(), s.getRow(y),
                    static_cast<size_t>(s.getWidth()) * 4);
    return out;
}

// Sets only the size and the valid flag and leaves both origins at their defaults. Without the
// flag the rectangle would count as nothing to draw.
BlitRect whole(int w, int h)
{
    BlitRect r;
    r.width = w;
    r.height = h;
    r.valid = true;
    return r;
}

// c counts from the low byte: 0 is blue, 1 green, 2 red and 3 alpha.
int channel(uint32_t p, int c)
{
    return static_cast<int>((p >> (c * 8)) & 255);
}

// Every pairing of source and destination pixels the blends treat
// differently: transparent, barely visible, half and opaque alphas, black,
// white and mid colours, the key colour.
struct Pairs {
    // The grid is 80 source pixels wide, 8 alphas with 10 colours each, and 42 target pixels high,
    // 6 alphas with 7 colours each. That makes 3360 pairs.
    int w = 0, h = 0;
    std::vector<uint32_t> src, dst;
    Pairs()
    {
        std::mt19937 rng(20240607);
        const uint32_t alphas[] = {0, 1, 2, 64, 128, 200, 254, 255};
        std::vector<uint32_t> s, d;
        for (uint32_t a : alphas) {
            for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0x808080u, KEY, 0x0000FFu})
                s.push_back(a << 24 | colour);
            for (int i = 0; i < 5; ++i)
                s.push_back(a << 24 | (rng() & 0xFFFFFF));
        }
        for (uint32_t a : {0u, 1u, 77u, 128u, 254u, 255u}) {
            for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0x7F7F7Fu})
                d.push_back(a << 24 | colour);
            for (int i = 0; i < 4; ++i)
                d.push_back(a << 24 | (rng() & 0xFFFFFF));
        }
        w = static_cast<int>(s.size());
        h = static_cast<int>(d.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The source changes along a row and the target from row to row, so each source
                // pixel meets each target pixel once.
                src.push_back(s[x]);
                dst.push_back(d[y]);
            }
    }
};

// Built on first use and shared by the blend cases. It is const because a case that changed it
// would alter the input of the next.
const Pairs& pairs()
{
    static Pairs p;
    return p;
}

// The add mode that composes the target's alpha is not one of pixman's
// operators; this is its formula, pixel by pixel.
uint32_t composedAdd(uint32_t sp, uint32_t dp, bool alphaSource, int L)
{
    int sa = sp >> 24, da = dp >> 24;
    // An opaque source at full opacity makes the result opaque. The sum counts where the target
    // covers the pixel and the plain source elsewhere: with s 200, d 100 and da 128 that is 99 +
    // 127 = 226.
    if (!alphaSource && L == 255) {
        uint32_t out = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            int s = channel(sp, c), d = channel(dp, c);
            out |= static_cast<uint32_t>(((s * (255 - da)) >> 8) + ((std::min(s + d, 255) * da) >> 8)) << (c * 8);
        }
        return out;
    }
    // The source's effective alpha. Opacity 128 with alpha 200 gives 25600 >> 8 = 100; at full
    // opacity the alpha is taken as it is, since the shift would lower it by one.
    int a = !alphaSource ? L : L == 255 ? sa : (L * sa) >> 8;
    // Besides keeping the target's bytes, this guards the division below: with a at 0, A could be
    // 0 as well.
    if (a == 0)
        return dp;
    // Coverage of both together: 128 over 128 gives 128 + 63 = 191.
    int A = a + (((255 - a) * da) >> 8);
    uint32_t out = static_cast<uint32_t>(A) << 24;
    for (int c = 0; c < 3; ++c) {
        int s = channel(sp, c), d = channel(dp, c);
        int D = (d * da) >> 8, S = (a * s) >> 8;
        // Three areas add up: the clamped sum where both cover the pixel, the target where only it
        // does, and the source where only it does. D and S are already multiplied by their alphas.
        int mix = ((a * ((std::min(s + d, 255) * da) >> 8)) >> 8) + ((D * (255 - a)) >> 8) + ((S * (255 - da)) >> 8);
        // Divides by the resulting alpha to get back to a straight colour. The cast drops the
        // fraction, and rounding can push the quotient past 255, hence the limit.
        int v = std::min(255, static_cast<int>(static_cast<float>(mix) / (static_cast<float>(A) / 255.0f)));
        out |= static_cast<uint32_t>(v) << (c * 8);
    }
    return out;
}

// One row of the table. alphaSource tells whether the source's alpha counts, and compose whether
// the target's alpha is computed along with its colour.
struct BlendCase {
    int mode;
    bool alphaSource;
    int opacity;
    bool compose;
};

// Also used as the test's name, so it has letters and digits only, as in
// "AddAlphaSourceOpacity128ComposedTarget". All four fields go in, which keeps the names unique.
std::string describe(const BlendCase& c)
{
    const char* modes[] = {"Normal", "Add", "Multiply", "ColorKey", "Screen"};
    std::ostringstream s;
    s << modes[c.mode] << (c.alphaSource ? "AlphaSource" : "OpaqueSource") << "Opacity" << c.opacity
      << (c.compose ? "ComposedTarget" : "OpaqueTarget");
    return s.str();
}

class BlendTable : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendTable, MatchesReference)
{
    const BlendCase& c = GetParam();
    const Pairs& p = pairs();
    auto src = surfaceOf(p.src, p.w, p.h, c.alphaSource ? ISurface::FORMAT_ARGB32 : ISurface::FORMAT_RGB32);
    auto dst = surfaceOf(p.dst, p.w, p.h, c.compose ? ISurface::FORMAT_ARGB32 : ISurface::FORMAT_RGB32);
    blendRect(*dst, *src, whole(p.w, p.h), c.mode, c.alphaSource, c.opacity, KEY, c.compose);
    std::vector<uint32_t> ours = pixelsOf(*dst);

    // The colour key ignores the source alpha: the source is drawn as opaque.
    bool alpha = c.alphaSource && c.mode != COLORKEY;
    std::vector<uint32_t> ref;
    bool formula = c.compose && c.mode == ADD;
    if (formula) {
        for (size_t i = 0; i < p.src.size(); ++i)
            ref.push_back(composedAdd(p.src[i], p.dst[i], alpha, c.opacity));
    } else {
        // Works on copies, since pixman writes its result into d and premultiplying changes both
        // in place.
        std::vector<uint32_t> s = p.src, d = p.dst;
        // Only a source whose alpha counts is premultiplied. Otherwise it goes to pixman as
        // x8r8g8b8, which ignores the high byte.
        if (alpha)
            std::transform(s.begin(), s.end(), s.begin(), premultiply);
        if (c.compose)
            std::transform(d.begin(), d.end(), d.begin(), premultiply);
        // Indexed by mode. The colour key is drawn with the ordinary over operator, because the
        // pixels in the key colour are sorted out in the comparison below.
        const pixman_op_t ops[] = {PIXMAN_OP_OVER, PIXMAN_OP_ADD, PIXMAN_OP_MULTIPLY, PIXMAN_OP_OVER,
                                   PIXMAN_OP_SCREEN};
        pixmanComposite(ops[c.mode], alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, s,
                        c.compose ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, d, p.w, p.h, c.opacity);
        ref = d;
    }

    // The composed result is premultiplied once more before it is compared, which adds rounding of
    // its own, so it gets the wider margin.
    const int tolerance = c.compose ? 8 : 3;
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        uint32_t sp = p.src[i], dp = p.dst[i];
        uint32_t got = ours[i];
        uint32_t want = ref[i];
        std::ostringstream where;
        where << describe(c) << " src " << std::hex << sp << " dst " << dp << " got " << got << " want " << want;
        bool key = c.mode == COLORKEY && (sp & 0xFFFFFF) == KEY;
        bool transparent = alpha && (sp >> 24) == 0;
        // Transparent pixels under the formula are left to the exact comparison further down, as
        // composedAdd already returns the target for them.
        if (key || (transparent && !formula)) {
            // Skipped pixels keep every byte of the target.
            ASSERT_EQ(got, dp) << where.str();
            continue;
        }
        if (!c.compose) {
            // The target's fourth byte is never computed; a plain copy
            // carries the source's.
            bool copy = c.mode == NORMAL && !alpha && c.opacity == 255;
            ASSERT_EQ(got >> 24, (copy ? sp : dp) >> 24) << where.str();
            for (int k = 0; k < 3; ++k) {
                int diff = std::abs(channel(got, k) - channel(want, k));
                worst = std::max(worst, diff);
                ASSERT_LE(diff, tolerance) << where.str() << " channel " << k;
            }
            continue;
        }
        if (formula) {
            ASSERT_EQ(got, want) << where.str();
            continue;
        }
        // Compared in premultiplied form because a straight colour means little at low alpha: at
        // alpha 1 both 128 and 255 premultiply to 1.
        uint32_t premul = premultiply(got);
        for (int k = 0; k < 4; ++k) {
            int diff = std::abs(channel(premul, k) - channel(want, k));
            worst = std::max(worst, diff);
            ASSERT_LE(diff, tolerance) << where.str() << " channel " << k;
        }
    }
    // Puts the largest difference into the test report, which shows how much of the tolerance is
    // in use. Cases compared by formula leave it at 0.
    RecordProperty("worst", worst);
}

// Gives 5 * 2 * 4 * 2 = 80 cases. Opacity 255 and 0 are the ends, where a blend may take a
// shortcut, and the other two lie between.
std::vector<BlendCase> allBlendCases()
{
    std::vector<BlendCase> out;
    for (int mode = 0; mode < 5; ++mode)
        for (bool alpha : {false, true})
            for (int opacity : {255, 128, 37, 0})
                for (bool compose : {false, true})
                    out.push_back({mode, alpha, opacity, compose});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryModeKindOpacityTarget, BlendTable, testing::ValuesIn(allBlendCases()),
                         [](const testing::TestParamInfo<BlendCase>& info) { return describe(info.param); });

// Blends a single pixel. The alpha and compose flags also choose the surfaces' formats, so flag
// and format agree.
uint32_t blendOne(uint32_t s, uint32_t d, int mode, bool alpha, int L, bool compose)
{
    auto src = surfaceOf({s}, 1, 1, alpha ? 2 : 1);
    auto dst = surfaceOf({d}, 1, 1, compose ? 2 : 1);
    blendRect(*dst, *src, whole(1, 1), mode, alpha, L, KEY, compose);
    return pixelsOf(*dst)[0];
}

TEST(Blend, HandComputedPixels)
{
    // The wanted values include the loss from dividing by 256. Normal: 100 + ((255 * 100) >> 8) =
    // 199, or C7. Multiply by white: (100 * 255) >> 8 = 99, or 63, and a level of 1 drops to 0.
    // Normal at 128 onto nothing stores 100 at alpha 128, and 100 / (128 / 255) = 199.2, again C7.
    struct Row {
        const char* what;
        uint32_t src, dst;
        int mode;
        bool alpha;
        int L;
        bool compose;
        uint32_t want;
    } rows[] = {
        {"transparent source keeps the frame", 0x00C8C8C8, 0xFF646464, NORMAL, true, 255, false, 0xFF646464},
        {"opaque alpha source gives 199, not 200", 0xFFC8C8C8, 0xFF646464, NORMAL, true, 255, false, 0xFFC7C7C7},
        {"add clamps at 255", 0xFFC8C8C8, 0xFF646464, ADD, false, 255, false, 0xFFFFFFFF},
        {"multiply by white loses a level", 0xFFFFFFFF, 0xFF640100, MULTIPLY, false, 255, false, 0xFF630000},
        {"green key never draws", 0x7F00FF00, 0x11223344, COLORKEY, false, 255, false, 0x11223344},
        {"green key with alpha source", 0x0000FF00, 0x11223344, COLORKEY, true, 128, true, 0x11223344},
        {"other colours copy their colour bytes", 0x0000FF01, 0x11223344, COLORKEY, false, 255, false, 0x1100FF01},
        {"composed normal at 128 onto nothing", 0xFFC8C8C8, 0x00000000, NORMAL, false, 128, true, 0x80C7C7C7},
        {"transparent layer at half opacity keeps opaque white", 0x00000000, 0xFFFFFFFF, NORMAL, true, 128, true,
         0xFFFFFFFF},
        {"transparent layer keeps white in every mode", 0x00000000, 0xFFFFFFFF, SCREEN, true, 100, true, 0xFFFFFFFF},
        {"zero opacity keeps the target", 0xFF000000, 0x80FFFFFF, MULTIPLY, false, 0, true, 0x80FFFFFF},
        {"opaque composed copy sets alpha 255", 0x12345678, 0x00000000, NORMAL, false, 255, true, 0xFF345678},
        {"mode outside 0..4 draws nothing", 0xFF000000, 0xFFFFFFFF, 5, false, 255, false, 0xFFFFFFFF},
    };
    for (const Row& r : rows)
        EXPECT_EQ(blendOne(r.src, r.dst, r.mode, r.alpha, r.L, r.compose), r.want)
            << r.what << std::hex << " got " << blendOne(r.src, r.dst, r.mode, r.alpha, r.L, r.compose);
}

TEST(Blend, NamedCombinations)
{
    const uint32_t s = 0x80C86432, d = 0x40102030;
    // Takes the function as a pointer, so the four named blends run on the same pair of pixels.
    // The target's format is a parameter because two of them are checked on a target with alpha.
    auto run = [&](void (*f)(ISurface&, ISurface&, const BlitRect&), int dstFormat) {
        auto src = surfaceOf({s}, 1, 1, 2);
        auto dst = surfaceOf({d}, 1, 1, dstFormat);
        f(*dst, *src, whole(1, 1));
        return pixelsOf(*dst)[0];
    };
    EXPECT_EQ(run(blendOver, 1), blendOne(s, d, NORMAL, true, 255, false));
    EXPECT_EQ(run(copyOpaque, 2), 0xFFC86432u);
    EXPECT_EQ(run(blendOverAlpha, 2), blendOne(s, d, NORMAL, true, 255, true));
    // A plain copy carries the source's fourth byte along unchanged, whereas copyOpaque above must
    // replace it with FF.
    EXPECT_EQ(run(copyRect, 1), s);
}

// The threaded, vectorised loops must give what the per-pixel formula gives.
TEST(Blend, LargeBlendsEqualTheirRowByRowFormula)
{
    // 1283 is 1280 + 3, so vector loops that handle 4, 8 or 16 pixels at a time have three left
    // over at the end of each row.
    const int w = 1283, h = 720;
    std::mt19937 rng(7);
    std::vector<uint32_t> s(static_cast<size_t>(w) * h), d(s.size());
    for (auto& v : s) {
        v = rng();
        // Two random bits are both 0 in about a quarter of the pixels, which then lose their
        // alpha.
        if ((v & 0x300) == 0)
            v &= 0x00FFFFFF; // plenty of transparent pixels
    }
    for (auto& v : d)
        v = rng();
    auto src = surfaceOf(s, w, h, 2);
    auto dst = surfaceOf(d, w, h, 1);
    blendRect(*dst, *src, whole(w, h), NORMAL, true, 255, 0, false);
    std::vector<uint32_t> got = pixelsOf(*dst);
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t want = d[i];
        int sa = static_cast<int>(s[i] >> 24);
        if (sa != 0) {
            want &= 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                int sc = channel(s[i], c), dc = channel(d[i], c);
                // The difference may be negative, and the shift rounds down, not towards zero.
                // With sa 255, sc 0 and dc 1 it is -255 >> 8 = -1, giving 0. A division would
                // leave 1.
                want |= static_cast<uint32_t>(dc + ((sa * (sc - dc)) >> 8)) << (c * 8);
            }
        }
        ASSERT_EQ(got[i], want) << i;
    }
    // Every other blend: one large call against one call per row (a single
    // row runs on the caller alone).
    for (int mode = 0; mode < 5; ++mode)
        for (bool compose : {false, true})
            for (int L : {255, 99}) {
                // Both targets start from the same pixels again for each combination, so a
                // mismatch belongs to that combination alone.
                auto big = surfaceOf(d, w, h, compose ? 2 : 1);
                auto rows = surfaceOf(d, w, h, compose ? 2 : 1);
                blendRect(*big, *src, whole(w, h), mode, true, L, KEY, compose);
                for (int y = 0; y < h; ++y) {
                    BlitRect r = whole(w, 1);
                    // Source and target move together, so the rows drawn singly cover the same
                    // pixels as the large call.
                    r.srcY = r.dstY = y;
                    blendRect(*rows, *src, r, mode, true, L, KEY, compose);
                }
                ASSERT_TRUE(pixelsOf(*big) == pixelsOf(*rows)) << mode << " " << compose << " " << L;
            }
}

// A rectangle one pixel wide runs the plain per-pixel loop; wide rows run
// the vector loops, which must agree with it exactly.
TEST(Blend, WideRowsEqualSinglePixels)
{
    // 67 is 64 + 3, which again leaves pixels over after the last full vector.
    const int w = 67, h = 9;
    std::mt19937 rng(11);
    std::vector<uint32_t> s(static_cast<size_t>(w) * h), d(s.size());
    for (auto& v : s) {
        v = rng();
        // About one pixel in eight takes the key colour, so that vectors hold drawn and skipped
        // pixels side by side. The key's low byte is 0, so the next condition is also met and
        // clears the alpha of these pixels.
        if ((v & 0x7) == 0)
            v = (v & 0xFF000000u) | KEY;
        if ((v & 0x70) == 0)
            v &= 0x00FFFFFF;
    }
    for (auto& v : d)
        v = rng();
    // Forty combinations. Opacity 140 takes the path that scales by opacity, and 255 the one that
    // does not need to.
    for (int mode = 0; mode < 5; ++mode)
        for (bool alpha : {false, true})
            for (bool compose : {false, true})
                for (int L : {255, 140}) {
                    auto src = surfaceOf(s, w, h, alpha ? 2 : 1);
                    auto wide = surfaceOf(d, w, h, compose ? 2 : 1);
                    auto single = surfaceOf(d, w, h, compose ? 2 : 1);
                    blendRect(*wide, *src, whole(w, h), mode, alpha, L, KEY, compose);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            blendRect(*single, *src, {x, y, x, y, 1, 1, true}, mode, alpha, L, KEY, compose);
                    ASSERT_TRUE(pixelsOf(*wide) == pixelsOf(*single))
                        << describe({mode, alpha, L, compose});
                }
}

TEST(Blend, RectanglesOutsideASurfaceDrawNothing)
{
    auto src = surfaceOf(std::vector<uint32_t>(16, 0xFF0000FF), 4, 4, 2);
    auto dst = surfaceOf(std::vector<uint32_t>(16, 0xFFFFFFFF), 4, 4, 1);
    // The fields are source x and y, target x and y, width and height. The first runs to 1 + 4 = 5
    // in the target, the second to 5 in the source, the third starts at -1, and the fourth reaches
    // source row 5. The flag is true in each, so the drawing calls have to check the bounds
    // themselves, and they refuse the rectangle whole instead of clipping it.
    BlitRect rects[] = {{0, 0, 1, 1, 4, 4, true}, {1, 0, 0, 0, 4, 1, true}, {0, 0, -1, 0, 2, 2, true},
                        {0, 3, 0, 0, 1, 2, true}};
    for (const BlitRect& r : rects) {
        copyRect(*dst, *src, r);
        blendRect(*dst, *src, r, NORMAL, true, 128, 0, false);
    }
    EXPECT_TRUE(pixelsOf(*dst) == std::vector<uint32_t>(16, 0xFFFFFFFF));
    // A surface with one byte per pixel. Treating its rows as 32-bit pixels would run past their
    // end, so it is refused both as source and as target.
    auto mask = CSurface::create();
    ASSERT_FALSE(mask->allocate(4, 4, 0, 0));
    copyRect(*dst, *mask, whole(4, 4));
    blendRect(*mask, *src, whole(4, 4), NORMAL, true, 255, 0, false);
    EXPECT_TRUE(pixelsOf(*dst) == std::vector<uint32_t>(16, 0xFFFFFFFF));
}

TEST(Rasteriser, IntersectBlitRect)
{
    struct Row {
        const char* what;
        // Rectangles are given as left, top, width and height. With a at (-3, -2) and 10 x 10,
        // three columns and two rows fall outside, so the source starts at (3, 2) and 7 x 8 pixels
        // remain.
        TRect<int> a, b;
        bool hasSubA, hasSubB;
        // Sub-rectangles are relative to the area they narrow. With the target narrowed to (40,
        // 45) and 20 x 20, a source of 50 x 50 reaches only 10 x 5 pixels into it.
        TRect<int> subA, subB;
        BlitRect want;
    } rows[] = {
        {"inside", {10, 20, 5, 5}, {0, 0, 100, 100}, false, false, {}, {}, {0, 0, 10, 20, 5, 5, true}},
        {"cut at the left and top", {-3, -2, 10, 10}, {0, 0, 100, 100}, false, false, {}, {},
         {3, 2, 0, 0, 7, 8, true}},
        {"cut at the right", {95, 0, 10, 10}, {0, 0, 100, 100}, false, false, {}, {}, {0, 0, 95, 0, 5, 10, true}},
        {"destination area offset", {10, 10, 10, 10}, {5, 5, 10, 10}, false, false, {}, {},
         {0, 0, 5, 5, 5, 5, true}},
        {"apart", {200, 0, 10, 10}, {0, 0, 100, 100}, false, false, {}, {}, {}},
        {"touching edge only", {100, 0, 10, 10}, {0, 0, 100, 100}, false, false, {}, {}, {}},
        {"source narrowed", {0, 0, 10, 10}, {0, 0, 100, 100}, true, false, {2, 3, 4, 5}, {},
         {2, 3, 2, 3, 4, 5, true}},
        {"sub-rectangle beyond the width", {0, 0, 10, 10}, {0, 0, 100, 100}, true, false, {10, 0, 4, 4}, {}, {}},
        {"sub-rectangle left of zero", {0, 0, 10, 10}, {0, 0, 100, 100}, true, false, {-8, 0, 4, 4}, {}, {}},
        {"destination narrowed", {0, 0, 50, 50}, {0, 0, 100, 100}, false, true, {}, {40, 45, 20, 20},
         {40, 45, 40, 45, 10, 5, true}},
    };
    for (const Row& r : rows) {
        // A null pointer means that the side is not narrowed.
        BlitRect got = intersectBlitRect(r.a, r.b, r.hasSubA ? &r.subA : nullptr, r.hasSubB ? &r.subB : nullptr);
        EXPECT_EQ(got.valid, r.want.valid) << r.what;
        // Nothing else in an invalid rectangle is compared, since only the flag has a meaning
        // then.
        if (!got.valid || !r.want.valid)
            continue;
        EXPECT_EQ(got.srcX, r.want.srcX) << r.what;
        EXPECT_EQ(got.srcY, r.want.srcY) << r.what;
        EXPECT_EQ(got.dstX, r.want.dstX) << r.what;
        EXPECT_EQ(got.dstY, r.want.dstY) << r.what;
        EXPECT_EQ(got.width, r.want.width) << r.what;
        EXPECT_EQ(got.height, r.want.height) << r.what;
    }
}

// Multiplying by 0x01010101 puts the value into all four bytes, alpha included, so a test can read
// any one of them. Values must lie between 0 and 255.
std::shared_ptr<CSurface> greyRow(const std::vector<int>& values, int format = 2)
{
    std::vector<uint32_t> px;
    for (int v : values)
        px.push_back(static_cast<uint32_t>(v) * 0x01010101u);
    return surfaceOf(px, static_cast<int>(values.size()), 1, format);
}

// Reads the first byte of each pixel, which is blue.
std::vector<int> blues(ISurface& s, int y = 0)
{
    std::vector<int> out;
    for (int x = 0; x < s.getWidth(); ++x)
        out.push_back(s.getRow(y)[x * 4]);
    return out;
}

TEST(Scale, HandComputedSamples)
{
    struct Row {
        const char* what;
        std::vector<int> source;
        // x and width select the part of the source that is stretched over outWidth pixels; it may
        // reach beyond the source on either side.
        float x, width;
        int outWidth;
        std::vector<int> want;
    } rows[] = {
        // The unit is 65535, so even a copy at scale 1 leans on the next pixel.
        {"double", {0, 200}, 0, 2, 4, {0, 99, 199, 200}},
        {"same size", {0, 100, 200}, 0, 3, 3, {0, 99, 199}},
        {"negative offset repeats the edge", {10, 20}, -2, 4, 4, {10, 10, 10, 19}},
        {"area beyond the right edge repeats it", {10, 20}, 1, 4, 4, {19, 20, 20, 20}},
        {"half", {0, 40, 80, 120}, 0, 4, 2, {0, 79}},
    };
    for (const Row& r : rows) {
        auto src = greyRow(r.source);
        auto dst = CSurface::create();
        ASSERT_FALSE(dst->allocate(r.outWidth, 1, 2, 0));
        dst->clear();
        scaleSurface(*src, r.x, 0, r.width, 1, *dst, r.outWidth, 1);
        EXPECT_EQ(blues(*dst), r.want) << r.what;
    }
}

TEST(Scale, LargeReductionsHalveFirst)
{
    // Only the width shrinks, from 1000 to 100; the height is 8 before and after.
    const int w = 1000, h = 8;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>((x * 7 + y * 31) & 255) * 0x01010101u;
    auto src = surfaceOf(px, w, h, 2);
    auto direct = CSurface::create();
    ASSERT_FALSE(direct->allocate(100, 8, 2, 0));
    scaleSurface(*src, 0, 0, 1000, 8, *direct, 100, 8);

    // 1000 -> 500 -> 250 -> 125 -> 100, each step at ratio one half or more.
    std::shared_ptr<CSurface> steps[3];
    // The height is halved along with the width, down to one row, and stretched back to 8 in the
    // last step. The direct call must show the same loss of rows to match.
    const int sizes[3][2] = {{500, 4}, {250, 2}, {125, 1}};
    ISurface* from = src.get();
    for (int i = 0; i < 3; ++i) {
        steps[i] = CSurface::create();
        ASSERT_FALSE(steps[i]->allocate(sizes[i][0], sizes[i][1], 2, 0));
        scaleSurface(*from, 0, 0, static_cast<float>(from->getWidth()), static_cast<float>(from->getHeight()),
                     *steps[i], sizes[i][0], sizes[i][1]);
        // A plain pointer is enough, because src and the steps array own the surfaces until the
        // end of the test.
        from = steps[i].get();
    }
    auto chained = CSurface::create();
    ASSERT_FALSE(chained->allocate(100, 8, 2, 0));
    scaleSurface(*from, 0, 0, 125, 1, *chained, 100, 8);
    EXPECT_TRUE(pixelsOf(*direct) == pixelsOf(*chained));
}

TEST(Scale, RefusalsLeaveTheDestination)
{
    auto src = greyRow({1, 2, 3});
    auto dst = greyRow({9, 9});
    // An empty source area, an output width of 0 and, further down, a source with one byte per
    // pixel: each must return without writing.
    scaleSurface(*src, 0, 0, 0, 1, *dst, 2, 1);
    scaleSurface(*src, 0, 0, 3, 1, *dst, 0, 1);
    auto mask = CSurface::create();
    ASSERT_FALSE(mask->allocate(3, 1, 0, 0));
    scaleSurface(*mask, 0, 0, 3, 1, *dst, 2, 1);
    EXPECT_EQ(blues(*dst), (std::vector<int>{9, 9}));
    // A request larger than the destination stays inside it.
    scaleSurface(*src, 0, 0, 3, 1, *dst, 50, 50);
    // The first output pixel comes from the left edge of the source, whose value is 1. It also
    // proves that the oversized request was drawn and not refused.
    EXPECT_EQ(dst->getRow(0)[0], 1);
}

TEST(Tile, RepeatsRowsAndColumns)
{
    std::vector<uint32_t> px = {1, 2, 3, 4, 5, 6};
    auto src = surfaceOf(px, 3, 2, 2);
    auto dst = CSurface::create();
    // 7 x 5 is no multiple of 3 x 2, so the last tile is cut in both directions. Pixel (4, 3)
    // comes from column 1 of row 1, which holds 5.
    ASSERT_FALSE(dst->allocate(7, 5, 2, 0));
    tileSurface(*dst, *src);
    std::vector<uint32_t> got = pixelsOf(*dst);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(got[y * 7 + x], px[(y % 2) * 3 + x % 3]) << x << "," << y;

    // An empty source changes nothing.
    dst->fill(0xABCDEF01);
    // Never allocated, so it has no size to repeat, and the remainders in the tiling would have
    // nothing to divide by.
    auto empty = CSurface::create();
    tileSurface(*dst, *empty);
    EXPECT_TRUE(pixelsOf(*dst) == std::vector<uint32_t>(35, 0xABCDEF01));

    // An 8-bit picture becomes opaque grey.
    auto grey = CSurface::create();
    ASSERT_FALSE(grey->allocate(2, 1, 0, 0));
    // One byte per pixel here: 0x10 must become 0xFF101010.
    grey->getRow(0)[0] = 0x10;
    grey->getRow(0)[1] = 0xF0;
    tileSurface(*dst, *grey);
    got = pixelsOf(*dst);
    // i % 7 is the column. It has to be taken first, because the width is odd and the pattern
    // starts anew in each row.
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ(got[i], (i % 7) % 2 == 0 ? 0xFF101010u : 0xFFF0F0F0u) << i;
}

} // namespace
