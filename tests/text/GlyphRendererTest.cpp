/*
 * Checks how CFontRenderer turns a character code into a picture: box size, outline, shadow,
 * lines, colour, caching, page layout and the decoding of character bytes. A drawing test chooses
 * the image and line metrics of a fake font, sets the decorations, calls render and reads the
 * bytes back through the returned surface and rectangle. The settings have to come before render,
 * because the picture is drawn inside that call. The glyph cache, the atlases and the texture
 * counter are shared by the whole process, so the tests keep to face names of their own and
 * compare counts with a value taken beforehand.
 */
#include "FontFixtures.h"

#include "foundation/EngineCharset.h"
#include "graphics/CSurface.h"
#include "tests/graphics/MemoryRenderer.h"
#include "text/CFontRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// One atlas page of 512 x 512 pixels at four bytes each, 1048576 bytes. The texture counter is
// expected to grow by this amount for a new page.
constexpr int PAGE_BYTES = 512 * 512 * 4;

// A renderer over one fake font; every test uses a face of its own, so that
// the process-wide cache never answers for another test.
struct Fixture {
    explicit Fixture(const std::string& face, int size = 24)
        : font(std::make_shared<FakeFont>()), gpu(std::make_shared<MemoryRenderer>()), renderer({font}, gpu)
    {
        // setFont returns true when the selection fails, so false is the good result here and in
        // the tests below.
        EXPECT_FALSE(renderer.setFont(face, size, false, false));
    }
    // font and gpu have to stay declared before renderer: members are initialised in declaration
    // order, and the renderer is built from both.
    std::shared_ptr<FakeFont> font;
    std::shared_ptr<MemoryRenderer> gpu;
    CFontRenderer renderer;
};

// Bytes blue, green, red, alpha of a picture's pixel.
const uint8_t* pixel(const CFontRenderer::CCharSurface& glyph, int x, int y)
{
    // The rectangle says where the picture lies on a page shared with other pictures, so x and y
    // count from its left top corner. Nothing is checked against the box, which lets a test look
    // one pixel past it on purpose.
    return glyph.surface->getRow(static_cast<int>(glyph.rect.getTop()) + y) +
           (static_cast<int>(glyph.rect.getLeft()) + x) * 4;
}

TEST(GlyphRenderer, PictureBoxes)
{
    // The box is the union of the image and the lines, then grown on both axes by twice the
    // outline plus the shadow. For the second row that is 10 + 2 * 1 + 2 = 14 wide and 12 + 2 + 2
    // = 16 high, and the advance grows alike from 12 to 16.
    struct Case {
        const char* name;
        int left, top, width, height, advance;
        int outline, shadow;
        bool underline, strikeout;
        // A line runs from the pen over the whole advance. In the row that widens to the pen the
        // image covers x 3..7 and the advance is 10, so the box becomes 0..9 and offsetX drops
        // from 3 to 0. In the last row the strikeout starts at 2 and the underline ends at 19,
        // which gives 18 rows.
        int underPos, underSize, strikePos, strikeSize;
        int boxW, boxH;
        float offsetX, offsetY, advanceOut;
    } cases[] = {
        {"plain", 1, 3, 10, 12, 12, 0, 0, false, false, 0, 0, 0, 0, 10, 12, 1, 3, 12},
        {"shadow 2 outline 1", 1, 3, 10, 12, 12, 1, 2, false, false, 0, 0, 0, 0, 14, 16, 1, 3, 16},
        {"space with underline", 0, 0, 0, 0, 12, 1, 1, true, false, 20, 2, 0, 0, 15, 25, 0, 0, 15},
        {"underline above the image", 0, 10, 8, 8, 10, 0, 0, true, false, 4, 1, 0, 0, 10, 14, 0, 4, 10},
        {"underline widens to the pen", 3, 2, 5, 6, 10, 0, 0, true, false, 7, 1, 0, 0, 10, 6, 0, 2, 10},
        {"strikeout above the underline", 0, 6, 8, 10, 9, 0, 0, true, true, 18, 2, 2, 1, 9, 18, 0, 2, 9},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two rows have the same flags and no outline or shadow; they differ only in the font's
        // image and metrics. Under one face name the cache could answer the second with the
        // picture of the first.
        Fixture f("boxes" + std::to_string(n++));
        f.font->setImage(c.left, c.top, c.width, c.height, c.advance);
        f.font->setLines(c.underPos, c.underSize, c.strikePos, c.strikeSize);
        f.renderer.setOutline(c.outline);
        f.renderer.setShadow(c.shadow);
        f.renderer.setUnderline(c.underline);
        f.renderer.setStrikeout(c.strikeout);
        CFontRenderer::CCharSurface glyph = f.renderer.render('A', 0xFFFFFF, 0, 0);
        ASSERT_TRUE(glyph.surface);
        EXPECT_EQ(glyph.rect.getWidth(), c.boxW);
        EXPECT_EQ(glyph.rect.getHeight(), c.boxH);
        // The right edge is inclusive: a box 10 wide at left 0 ends at 9.
        EXPECT_EQ(glyph.rect.getRight(), glyph.rect.getLeft() + c.boxW - 1);
        EXPECT_EQ(glyph.offsetX, c.offsetX);
        EXPECT_EQ(glyph.offsetY, c.offsetY);
        EXPECT_EQ(glyph.advance, c.advanceOut);
    }
}

TEST(GlyphRenderer, LinesSpanTheBoxAndTheShadowStaysInside)
{
    Fixture f("lines");
    f.font->setImage(0, 0, 0, 0, 12);
    // An empty image with advance 12 and a line on rows 20 and 21 gives a box of 12 + 2 + 1 = 15
    // by 22 + 2 + 1 = 25 pixels.
    f.font->setLines(20, 2, 0, 0);
    f.renderer.setOutline(1);
    f.renderer.setShadow(1);
    f.renderer.setUnderline(true);
    // The order of the colours is text, shadow, outline. Three different values make a mix-up
    // visible: the outline pixel checked below must have the blue byte 0x99, not 0x66.
    CFontRenderer::CCharSurface glyph = f.renderer.render(' ', 0x112233, 0x445566, 0x778899);
    ASSERT_TRUE(glyph.surface);
    // Rows 20 and 21 are the line in the text colour, across the whole box.
    for (int x = 0; x < 15; ++x)
        for (int y : {20, 21}) {
            const uint8_t* p = pixel(glyph, x, y);
            EXPECT_EQ((p[3] << 24) | (p[2] << 16) | (p[1] << 8) | p[0], 0xFF112233) << x << "," << y;
        }
    // Its outline above and below it.
    EXPECT_EQ(pixel(glyph, 5, 19)[3], 255);
    EXPECT_EQ(pixel(glyph, 5, 19)[0], 0x99);
    // Row 10 is out of reach of the line at 20 and its one pixel outline, so it has to stay clear.
    EXPECT_EQ(pixel(glyph, 5, 10)[3], 0);
}

TEST(GlyphRenderer, ShadowTwoOutlineOneNeverLeavesTheBox)
{
    Fixture f("shadow box");
    f.font->setImage(0, 0, 10, 12, 10);
    f.renderer.setOutline(1);
    f.renderer.setShadow(2);
    CFontRenderer::CCharSurface glyph = f.renderer.render('A', 0xFFFFFF, 0x0000FF, 0);
    ASSERT_TRUE(glyph.surface);
    ASSERT_EQ(glyph.rect.getWidth(), 14);
    ASSERT_EQ(glyph.rect.getHeight(), 16);
    // The bottom-right corner is the shadow of the outline's corner.
    const uint8_t* corner = pixel(glyph, 13, 15);
    EXPECT_EQ(corner[3], 255);
    EXPECT_EQ(corner[0], 0xFF);
    // Nothing right of or below the box.
    for (int y = 0; y < 17; ++y)
        EXPECT_EQ(pixel(glyph, 14, y)[3], 0) << y;
    // Column 14 and row 16 are the one pixel gap the atlas leaves between pictures. Anything drawn
    // there would show up at the edge of a neighbour.
    for (int x = 0; x < 15; ++x)
        EXPECT_EQ(pixel(glyph, x, 16)[3], 0) << x;
}

TEST(GlyphRenderer, AShadowOverNothingHasExactlyItsColour)
{
    Fixture f("exact shadow");
    // Coverage 77 is given to the whole 3 x 3 image. It fills 0..2 and its shadow 1..3, so the box
    // is 4 x 4 and pixel (3, 3) holds shadow alone.
    f.font->setImage(0, 0, 3, 3, 3, 77);
    f.renderer.setShadow(1);
    CFontRenderer::CCharSurface glyph = f.renderer.render('A', 0x000000, 0xFFFFFF, 0);
    ASSERT_TRUE(glyph.surface);
    // The corner below right lies behind no picture: the shadow's colour at
    // the glyph's coverage, not a level less from rounding.
    const uint8_t* corner = pixel(glyph, 3, 3);
    EXPECT_EQ(corner[0], 0xFF);
    EXPECT_EQ(corner[1], 0xFF);
    EXPECT_EQ(corner[2], 0xFF);
    EXPECT_EQ(corner[3], 77);
}

TEST(GlyphRenderer, OutlineAndShadowMatchTheReferences)
{
    // Four lines are expected, with the data starting at the second field: size and coverage of
    // the image; the colours for text, outline and shadow, then both widths; the expected picture
    // without a shadow; the one with it.
    const auto lines = readFixture("decoration.txt");
    ASSERT_EQ(lines.size(), 4u);
    const int w = std::stoi(lines[0][1]), h = std::stoi(lines[0][2]);
    const auto coverage = fromHex(lines[0][3]);
    const auto colour = std::stoi(lines[1][1], nullptr, 16), outline = std::stoi(lines[1][2], nullptr, 16),
               shadow = std::stoi(lines[1][3], nullptr, 16);
    const int D = std::stoi(lines[1][4]), E = std::stoi(lines[1][5]);
    for (int withShadow : {0, 1}) {
        SCOPED_TRACE(withShadow);
        const auto& expected = lines[2 + withShadow];
        Fixture f("decoration" + std::to_string(withShadow));
        f.font->setImage(0, 0, w, h, w);
        // Assigned after setImage, so that the coverage from the file is what the font hands out
        // at the size just set.
        f.font->pixels = coverage;
        f.renderer.setOutline(D);
        f.renderer.setShadow(withShadow ? E : 0);
        // The file names the outline colour before the shadow colour, while render takes the
        // shadow first.
        CFontRenderer::CCharSurface glyph = f.renderer.render('o', colour, shadow, outline);
        ASSERT_TRUE(glyph.surface);
        const int bw = std::stoi(expected[1]), bh = std::stoi(expected[2]);
        ASSERT_EQ(glyph.rect.getWidth(), bw);
        ASSERT_EQ(glyph.rect.getHeight(), bh);
        const auto bytes = fromHex(expected[3]);
        int worst = 0;
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                const uint8_t* got = pixel(glyph, x, y);
                const uint8_t* want = bytes.data() + (y * bw + x) * 4;
                // Without a shadow the bytes have to be identical, and worst stays 0. With one,
                // the largest difference is collected over the picture and may be one level, which
                // leaves room for rounding in the blend.
                if (!withShadow) {
                    ASSERT_EQ(std::memcmp(got, want, 4), 0) << x << "," << y;
                    continue;
                }
                // Colours of nearly transparent pixels carry no weight.
                for (int i = 0; i < 4; ++i)
                    if (i == 3 || want[3] >= 16)
                        worst = std::max(worst, std::abs(got[i] - want[i]));
            }
        EXPECT_LE(worst, 1);
    }
}

// The one-colour outline's shortcut (its alpha taken as the largest byte,
// the glyph's pixels from a table) against the general path, over images
// that mix clear, opaque and half covered pixels, every coverage byte,
// lines, and shadows over the outline's own colour or another.
TEST(GlyphRenderer, ShortcutsDrawTheSameBytesAsTheGeneralPath)
{
    struct Case {
        int w, h, D, E;
        bool underline, strikeout;
        int32_t colour, shadow, outline;
    };
    const Case cases[] = {
        {3, 3, 1, 1, false, false, 0xFFFFFF, 0x000000, 0x202020},
        {7, 5, 0, 2, false, false, 0x123456, 0x654321, 0x000000},
        {13, 9, 2, 2, false, false, 0xFFFFFF, 0x000000, 0x202020},
        {16, 16, 2, 3, false, false, 0x00FF80, 0x202020, 0x202020},
        {16, 16, 1, 5, true, false, 0x000000, 0xFFFFFF, 0x808080},
        {30, 20, 3, 1, false, true, 0xFFFFFF, 0x0000FF, 0xFF0000},
        {30, 20, 2, 2, true, true, 0x102030, 0x102030, 0x102030},
        {9, 33, 0, 1, true, false, 0xABCDEF, 0x000000, 0x000000},
        {24, 24, 3, 0, false, false, 0x7F7F7F, 0x000000, 0xFFFFFF},
    };
    // A fixed seed gives the same images in each run, so a failing row can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xFF;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Runs of clear, full and half coverage; the 16 x 16 images hold
        // every byte once.
        std::vector<uint8_t> coverage(static_cast<size_t>(c.w) * c.h);
        for (size_t i = 0; i < coverage.size(); ++i) {
            const uint32_t r = next();
            // Of the 256 values of r, 90 give a clear pixel, 80 an opaque one, and the other 86
            // draw a second byte for the coverage.
            coverage[i] = c.w == 16 ? static_cast<uint8_t>(i) : r < 90 ? 0 : r < 170 ? 255 : static_cast<uint8_t>(next());
        }
        // Kept outside the inner loop because the two pictures are compared after both fixtures
        // are gone.
        CFontRenderer::CCharSurface drawn[2];
        for (int general : {0, 1}) {
            // The two ways of drawing need different face names. Otherwise the cache could return
            // the first picture for the second call, and the comparison would set a picture
            // against itself.
            Fixture f("shortcuts " + std::to_string(n) + (general ? " general" : " fast"));
            f.font->setImage(1, 2, c.w, c.h, c.w + 2);
            f.font->pixels = coverage;
            // The underline takes the last two rows by the font's count and the strikeout one row
            // at half the height: for h = 20 that is 18, 19 and 10. They matter only in the rows
            // that switch a line on.
            f.font->setLines(c.h - 2, 2, c.h / 2, 1);
            f.renderer.setGeneralOnly(general != 0);
            f.renderer.setOutline(c.D);
            f.renderer.setShadow(c.E);
            f.renderer.setUnderline(c.underline);
            f.renderer.setStrikeout(c.strikeout);
            drawn[general] = f.renderer.render('s', c.colour, c.shadow, c.outline);
            ASSERT_TRUE(drawn[general].surface);
        }
        const int bw = static_cast<int>(drawn[0].rect.getWidth()), bh = static_cast<int>(drawn[0].rect.getHeight());
        ASSERT_EQ(bw, drawn[1].rect.getWidth());
        ASSERT_EQ(bh, drawn[1].rect.getHeight());
        // The pictures lie at different places on their pages, so both are read relative to their
        // own rectangle.
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x)
                ASSERT_EQ(std::memcmp(pixel(drawn[0], x, y), pixel(drawn[1], x, y), 4), 0) << x << "," << y;
        ++n;
    }
}

TEST(GlyphRenderer, ColourImagesKeepTheirPixels)
{
    Fixture f("colour");
    f.font->setImage(0, 0, 2, 1, 2);
    f.font->glyph.kind = 4;
    // Two pixels of four bytes make a row of 8. The image brings its own colours, and the white
    // passed to render must not tint them.
    f.font->glyph.pitch = 8;
    f.font->pixels = {1, 2, 3, 200, 4, 5, 6, 0};
    CFontRenderer::CCharSurface glyph = f.renderer.render('c', 0xFFFFFF, 0, 0);
    ASSERT_TRUE(glyph.surface);
    // All eight bytes are compared, so the colour 4, 5, 6 has to survive even under alpha 0.
    EXPECT_EQ(std::memcmp(pixel(glyph, 0, 0), f.font->pixels.data(), 8), 0);
}

TEST(GlyphRenderer, CacheKeepsOneEntryPerColourAndDrawsOnce)
{
    Fixture f("colours");
    f.font->setImage(0, 0, 4, 4, 5);
    // The cache already holds whatever earlier tests drew, hence only the growth is checked.
    const size_t before = CFontRenderer::getGlyphCache().size();
    CFontRenderer::CCharSurface white = f.renderer.render('A', 0xFFFFFF, 0, 0);
    CFontRenderer::CCharSurface red = f.renderer.render('A', 0xFF0000, 0, 0);
    CFontRenderer::CCharSurface again = f.renderer.render('A', 0xFFFFFF, 0, 0);
    EXPECT_EQ(CFontRenderer::getGlyphCache().size(), before + 2);
    // White and red each fetched the glyph once; the repeated white came from the cache without
    // asking the font.
    EXPECT_EQ(f.font->glyphs, 2);
    EXPECT_NE(white.rect.getLeft(), red.rect.getLeft());
    EXPECT_EQ(again.rect.getLeft(), white.rect.getLeft());
    EXPECT_EQ(again.surface, white.surface);
    EXPECT_EQ(pixel(red, 0, 0)[2], 0xFF);
    EXPECT_EQ(pixel(red, 0, 0)[1], 0);

    // A space without lines: an advance only, not kept.
    f.font->setImage(0, 0, 0, 0, 7);
    f.renderer.setOutline(1);
    f.renderer.setShadow(2);
    CFontRenderer::CCharSurface space = f.renderer.render(' ', 0xFFFFFF, 0, 0);
    EXPECT_FALSE(space.surface);
    EXPECT_EQ(space.advance, 7 + 2 + 2);
    EXPECT_EQ(CFontRenderer::getGlyphCache().size(), before + 2);

    // Code 0, a glyph the font refuses, an advance below 1: nothing.
    f.font->refusedCode = 'x';
    EXPECT_FALSE(f.renderer.render(0, 0, 0, 0).surface);
    EXPECT_EQ(f.renderer.render('x', 0, 0, 0).advance, 0);
    // 'z' has not been drawn under this face before, so no earlier picture can answer in place of
    // the zero advance.
    f.font->setImage(0, 0, 0, 0, 0);
    EXPECT_EQ(f.renderer.render('z', 0, 0, 0).advance, 0);
    EXPECT_EQ(CFontRenderer::getGlyphCache().size(), before + 2);
}

TEST(GlyphRenderer, AFailedSelectionKeepsThePreviousFontUnderTheNewKey)
{
    Fixture f("selected");
    f.font->setImage(0, 0, 3, 3, 4);
    EXPECT_TRUE(f.renderer.setFont("refused", 30, true, false));
    EXPECT_EQ(f.renderer.getCurrentFont(), f.font);
    CFontRenderer::CCharSurface glyph = f.renderer.render('A', 0, 0, 0);
    ASSERT_TRUE(glyph.surface);
    // The picture is filed under the face, size and bold flag that were asked for, although the
    // image came from the font selected before.
    CFontRenderer::CCharKey key{"refused", 30, 0, 0, 0, 0, 0, CFontRenderer::FLAG_BOLD, 'A'};
    EXPECT_EQ(CFontRenderer::getGlyphCache().count(key), 1u);
    // Without any font nothing is drawn.
    CFontRenderer none({}, f.gpu);
    EXPECT_TRUE(none.setFont("any", 24, false, false));
    EXPECT_FALSE(none.render('A', 0, 0, 0).surface);
}

TEST(GlyphRenderer, DecorationsAndSizesAreClamped)
{
    Fixture f("clamped");
    f.renderer.setShadow(-3);
    f.renderer.setOutline(-2);
    EXPECT_EQ(f.renderer.getShadow(), 0);
    EXPECT_EQ(f.renderer.getOutline(), 0);
    f.renderer.setOutline(1000);
    EXPECT_EQ(f.renderer.getOutline(), 64);
    // Negative values replace the 64 set above, and the next picture shows that drawing uses the
    // clamped numbers. Its width stays 4, where an unclamped -5 for both would give 4 - 10 - 5 =
    // -11.
    f.renderer.setOutline(-5);
    f.renderer.setShadow(-5);
    f.font->setImage(0, 0, 4, 4, 5);
    CFontRenderer::CCharSurface glyph = f.renderer.render('A', 0, 0, 0);
    ASSERT_TRUE(glyph.surface);
    EXPECT_EQ(glyph.rect.getWidth(), 4);
    EXPECT_FALSE(f.renderer.setFont("clamped", -7, false, false));
    EXPECT_EQ(f.renderer.getSize(), 1);
}

TEST(GlyphRenderer, ShelvesPagesAndTheCounter)
{
    auto gpu = std::make_shared<MemoryRenderer>();
    const int before = CFontRenderer::getTextureMemory();
    // An atlas of the test's own starts empty, so positions can be checked exactly. Its first page
    // exists, and is counted, before anything is allocated.
    CFontRenderer::CAtlas atlas(gpu);
    EXPECT_EQ(CFontRenderer::getTextureMemory(), before + PAGE_BYTES);
    std::shared_ptr<ISurface> first = atlas.getPage();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getWidth(), 512);
    EXPECT_EQ(first->getFormat(), ISurface::FORMAT_ARGB32);

    auto a = atlas.allocate(500, 10);
    EXPECT_EQ(a.rect.getLeft(), 0);
    EXPECT_EQ(a.rect.getTop(), 0);
    // One pixel stays free after the first picture, which puts this one at 501; 501 + 11 = 512
    // just fits the row. The next request no longer does and opens a new shelf.
    auto b = atlas.allocate(11, 30);
    EXPECT_EQ(b.rect.getLeft(), 501);
    auto c = atlas.allocate(20, 5);
    EXPECT_EQ(c.rect.getLeft(), 0);
    EXPECT_EQ(c.rect.getTop(), 31) << "one pixel below the tallest of the shelf";
    EXPECT_EQ(c.surface, first);
    // The current shelf starts at 31, and 31 + 500 = 531 is more than 512, so a second page is
    // opened.
    auto d = atlas.allocate(20, 500);
    EXPECT_NE(d.surface, first);
    EXPECT_EQ(d.rect.getLeft(), 0);
    EXPECT_EQ(d.rect.getTop(), 0);
    EXPECT_EQ(CFontRenderer::getTextureMemory(), before + 2 * PAGE_BYTES);
    // The shelf height carries over to the new page.
    EXPECT_EQ(atlas.getShelfHeight(), 500);
}

TEST(GlyphRenderer, SizeBucketsShareAtlases)
{
    Fixture f("buckets", 16);
    f.font->setImage(0, 0, 3, 3, 4);
    auto at16 = f.renderer.render('A', 0, 0, 0);
    ASSERT_FALSE(f.renderer.setFont("buckets", 20, false, false));
    auto at20 = f.renderer.render('A', 0, 0, 0);
    ASSERT_FALSE(f.renderer.setFont("buckets", 15, false, false));
    auto at15 = f.renderer.render('A', 0, 0, 0);
    EXPECT_EQ(at16.surface, at20.surface);
    EXPECT_NE(at16.surface, at15.surface);
    // getPage gives the page in use now. It equals the surface of the picture last drawn for that
    // bucket because nothing was allocated there since.
    EXPECT_EQ(CFontRenderer::getAtlas(2)->getPage(), at20.surface);
    EXPECT_EQ(CFontRenderer::getAtlas(1)->getPage(), at15.surface);
}

TEST(GlyphRenderer, AGlyphLargerThanAPageGetsASurfaceOfItsOwn)
{
    Fixture f("large", 600);
    // With outline 2 and shadow 3 this becomes 600 + 4 + 3 = 607 by 610 + 4 + 3 = 617, more than a
    // page of 512 can hold.
    f.font->setImage(2, 0, 600, 610, 600, 128);
    f.renderer.setOutline(2);
    f.renderer.setShadow(3);
    const int memory = CFontRenderer::getTextureMemory();
    CFontRenderer::CCharSurface glyph = f.renderer.render(0x3042, 0xFFFFFF, 0, 0);
    ASSERT_TRUE(glyph.surface);
    EXPECT_EQ(glyph.surface->getWidth(), 607);
    EXPECT_EQ(glyph.surface->getHeight(), 617);
    EXPECT_EQ(glyph.rect.getLeft(), 0);
    EXPECT_EQ(glyph.rect.getWidth(), 607);
    // The counter covers atlas pages; a surface made for a single glyph leaves it unchanged.
    EXPECT_EQ(CFontRenderer::getTextureMemory(), memory);
    EXPECT_EQ(pixel(glyph, 300, 300)[3], 255);
    // Kept like any other.
    f.renderer.render(0x3042, 0xFFFFFF, 0, 0);
    EXPECT_EQ(f.font->glyphs, 1);
}

TEST(GlyphRenderer, CharacterCodesReadOnlyTheirOwnBytes)
{
    struct Case {
        int charset;
        std::string bytes;
        // A two byte character has its first byte in the high half: 0x82 and 0xA0 give 0x82A0. A
        // lead byte without its partner stands for itself in the Japanese charsets, a cut off
        // UTF-8 sequence gives '?', and an unknown charset gives 0.
        uint32_t code;
    } cases[] = {
        {CHARSET_SHIFT_JIS, "\x82\xA0", 0x82A0},
        {CHARSET_SHIFT_JIS, "\xE0\x40", 0xE040},
        {CHARSET_SHIFT_JIS, "\x82", 0x82},
        {CHARSET_SHIFT_JIS, "A\x82", 'A'},
        {CHARSET_SHIFT_JIS, "\xB1", 0xB1},
        {CHARSET_EUC_JP, "\xA4\xA2", 0xA4A2},
        {CHARSET_EUC_JP, "\x8E\xB1", 0x8EB1},
        {CHARSET_EUC_JP, "\xA4", 0xA4},
        {CHARSET_UTF8, "\xE3\x81\x82", 0x3042},
        {CHARSET_UTF8, "\xF0\x9F\x98\x80", 0x1F600},
        {CHARSET_UTF8, "a", 'a'},
        {CHARSET_UTF8, "\xE3\x81", '?'},
        {7, "A", 0},
    };
    // Decoding needs neither a font nor a graphics renderer, so both are left out.
    CFontRenderer renderer({}, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        renderer.setCharset(c.charset);
        // Exactly the character's bytes, on the heap, so that a read past
        // them is caught.
        auto buffer = std::make_unique<char[]>(c.bytes.size());
        std::memcpy(buffer.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(renderer.getCharCode(std::string_view(buffer.get(), c.bytes.size())), c.code);
    }
    EXPECT_EQ(renderer.getCharCode({}), 0u);
}

} // namespace
