/*
 * Checks a pixel surface from its empty state through allocation, filling, reading and clearing. A
 * surface holds no pixels until allocate succeeds, and allocate returns true when it refuses, so
 * the tests assert false before they touch rows. A refused request leaves the surface empty even
 * if an earlier one had succeeded. Pixels are checked twice, as raw bytes through getRow and as
 * one integer through getPixel, so that storage and read-back have to agree for the formats 0, 1
 * and 2.
 */
#include "graphics/CSurface.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace tolvane;

namespace {

TEST(Surface, NewSurfaceIsEmpty)
{
    auto s = CSurface::create();
    EXPECT_EQ(s->getWidth(), 0);
    EXPECT_EQ(s->getHeight(), 0);
    EXPECT_EQ(s->getFormat(), ISurface::FORMAT_ARGB32);
    EXPECT_EQ(s->getPitch(), 0);
    EXPECT_EQ(s->getByteSize(), 0);
    EXPECT_EQ(s->getPixel(TPoint<int>(0, 0)), -1);
    EXPECT_EQ(s->getRow(0), nullptr);
    s->fill(0xFFFFFFFF);
    s->clear();
    s->extendEdges();
}

// One allocation request and its outcome. The field fails is the very value allocate returns;
// pitch and byteSize are compared only when it is false.
struct AllocateCase {
    int width, height, format;
    uint32_t flags;
    bool fails;
    int pitch, byteSize;
};

class SurfaceAllocate : public testing::TestWithParam<AllocateCase> {};

TEST_P(SurfaceAllocate, SizesAndRefusals)
{
    const AllocateCase& c = GetParam();
    CSurface s;
    // An earlier good allocation must not survive a refused one.
    ASSERT_FALSE(s.allocate(4, 4, ISurface::FORMAT_ARGB32, 0));
    EXPECT_EQ(s.allocate(c.width, c.height, c.format, c.flags), c.fails);
    if (c.fails) {
        EXPECT_EQ(s.getRow(0), nullptr);
        EXPECT_EQ(s.getWidth(), 0);
        EXPECT_EQ(s.getHeight(), 0);
        EXPECT_EQ(s.getByteSize(), 0);
        EXPECT_EQ(s.getPixel(TPoint<int>(0, 0)), -1);
        s.fill(0x12345678);
        s.clear();
        return;
    }
    EXPECT_EQ(s.getWidth(), c.width);
    EXPECT_EQ(s.getHeight(), c.height);
    EXPECT_EQ(s.getTextureWidth(), c.width);
    EXPECT_EQ(s.getTextureHeight(), c.height);
    EXPECT_EQ(s.getFormat(), c.format);
    EXPECT_EQ(s.getFlags(), c.flags);
    EXPECT_EQ(s.getPitch(), c.pitch);
    EXPECT_EQ(s.getByteSize(), c.byteSize);
    ASSERT_NE(s.getRow(0), nullptr);
    // Rows lie exactly one pitch apart with no padding: a width of 3 at 4 bytes per pixel gives
    // 12.
    EXPECT_EQ(s.getRow(1) - s.getRow(0), c.pitch);
}

// Format 0 takes one byte per pixel, so 3 x 2 needs 6 bytes; formats 1 and 2 take four, so it
// needs 24. The largest side accepted is 16384, in either direction, and 16385 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, SurfaceAllocate,
    testing::Values(AllocateCase{3, 2, 0, 0, false, 3, 6}, AllocateCase{3, 2, 2, 1, false, 12, 24},
                    AllocateCase{3, 2, 1, 0, false, 12, 24}, AllocateCase{3, 2, 5, 0, true, 0, 0},
                    AllocateCase{3, 2, -1, 0, true, 0, 0}, AllocateCase{0, 2, 2, 0, true, 0, 0},
                    AllocateCase{2, 0, 2, 0, true, 0, 0}, AllocateCase{-3, 2, 2, 0, true, 0, 0},
                    AllocateCase{2, -3, 0, 0, true, 0, 0}, AllocateCase{16385, 2, 2, 0, true, 0, 0},
                    AllocateCase{2, 16385, 0, 0, true, 0, 0}, AllocateCase{INT_MAX, INT_MAX, 2, 0, true, 0, 0},
                    // 65536 x 65536 x 4 wraps to 0 in 32 bits.
                    AllocateCase{65536, 65536, 2, 0, true, 0, 0}, AllocateCase{INT_MIN, 1, 1, 0, true, 0, 0},
                    AllocateCase{16384, 2, 0, 0, false, 16384, 32768},
                    AllocateCase{2, 16384, 1, 0, false, 8, 131072}));

struct FillCase {
    int format;
    uint32_t value;
    uint8_t bytes[4];
    int pixel;
};

TEST(Surface, FillAndGetPixel)
{
    // Bytes are listed in memory order, lowest first: 0x80FF0000 is stored as 0, 0, 255, 128.
    // Format 0 keeps just the low byte, so the same value becomes 0 and 0x000000AB becomes 0xAB.
    const FillCase cases[] = {
        {2, 0x80FF0000, {0, 0, 255, 128}, static_cast<int>(0x80FF0000)},
        {1, 0x00123456, {0x56, 0x34, 0x12, 0}, 0x00123456},
        {0, 0x80FF0000, {0}, 0},
        {0, 0x000000AB, {0xAB}, 0xAB},
        // Opaque white reads back as every bit set, the same bits as the
        // -1 of a surface without pixels.
        {2, 0xFFFFFFFF, {255, 255, 255, 255}, -1},
    };
    for (const FillCase& c : cases) {
        CSurface s;
        ASSERT_FALSE(s.allocate(5, 3, c.format, 0));
        s.fill(c.value);
        // Limits the comparison to the bytes a pixel really has; for format 0 that is the first
        // entry of c.bytes.
        int bpp = s.getBytesPerPixel();
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(std::memcmp(s.getRow(y) + x * bpp, c.bytes, bpp), 0) << c.format << " " << x << "," << y;
                EXPECT_EQ(s.getPixel(TPoint<int>(x, y)), c.pixel);
            }
        }
        s.clear();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5 * bpp; ++x)
                EXPECT_EQ(s.getRow(y)[x], 0);
        s.extendEdges();
    }
}

TEST(Surface, GetPixelOutsideTheSurfaceIsMinusOne)
{
    CSurface s;
    ASSERT_FALSE(s.allocate(2, 2, 2, 0));
    s.fill(0x01020304);
    // One step beyond each of the four sides, then a point whose row offset would overflow an int
    // if it were computed before the range check.
    const TPoint<int> outside[] = {{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {INT_MAX, INT_MAX}};
    for (const auto& p : outside)
        EXPECT_EQ(s.getPixel(p), -1) << p.getX() << "," << p.getY();
    EXPECT_EQ(s.getPixel(TPoint<int>(1, 1)), 0x01020304);
}

} // namespace
