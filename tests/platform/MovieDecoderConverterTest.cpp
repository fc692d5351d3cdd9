#include "platform/CMovieDecoderConverter.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace tolvane;

namespace {

// 4:2:0 planes with rows wider than the picture, as decoders leave them.
struct Planes {
    int width, height;
    int strides[4];
    std::vector<uint8_t> y, u, v;
    const uint8_t* data[4];

    Planes(int w, int h, uint32_t seed) : width(w), height(h)
    {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        strides[0] = w + 32;
        strides[1] = strides[2] = cw + 16;
        strides[3] = 0;
        y.resize(size_t(strides[0]) * h);
        u.resize(size_t(strides[1]) * ch);
        v.resize(u.size());
        std::mt19937 random(seed);
        for (uint8_t& b : y)
            b = uint8_t(random());
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(random());
            v[i] = uint8_t(random());
        }
        data[0] = y.data();
        data[1] = u.data();
        data[2] = v.data();
        data[3] = nullptr;
    }
};

TEST(MovieDecoderConverter, OurPathGivesTheLibrarysBytes)
{
    ASSERT_TRUE(CMovieDecoderConverter::matchesLibrary());
    // Every luma, blue-difference and red-difference value together: one
    // picture a luma value, chroma column and row the two differences.
    constexpr int W = 512, H = 512;
    Planes planes(W, H, 1);
    for (int r = 0; r < H / 2; ++r)
        for (int c = 0; c < W / 2; ++c) {
            planes.u[size_t(r) * planes.strides[1] + c] = uint8_t(c);
            planes.v[size_t(r) * planes.strides[2] + c] = uint8_t(r);
        }
    CMovieDecoderConverter fast, general;
    std::vector<uint8_t> ours(size_t(W) * H * 4), theirs(ours.size());
    for (int luma = 0; luma < 256; ++luma) {
        for (int r = 0; r < H; ++r)
            std::fill_n(planes.y.begin() + ptrdiff_t(r) * planes.strides[0], W, uint8_t(luma));
        ASSERT_TRUE(fast.convert(planes.data, planes.strides, AV_PIX_FMT_YUV420P, W, H, ours.data(), W, H));
        ASSERT_TRUE(fast.wasFast());
        ASSERT_TRUE(
            general.convert(planes.data, planes.strides, AV_PIX_FMT_YUV420P, W, H, theirs.data(), W, H, true));
        ASSERT_FALSE(general.wasFast());
        ASSERT_EQ(ours, theirs) << "luma " << luma;
    }
}

// Which pictures take our path, and the same bytes as libswscale's either
// way; nothing is written past the picture (libswscale's own rows run to a
// whole block of pixels).
TEST(MovieDecoderConverter, PathsByShape)
{
    struct Case {
        int width, height, outWidth, outHeight, format;
        bool fast;
    };
    const Case cases[] = {
        {1280, 720, 1280, 720, AV_PIX_FMT_YUV420P, true},
        {160, 120, 160, 120, AV_PIX_FMT_YUV420P, true},
        {80, 60, 80, 60, AV_PIX_FMT_YUV420P, true},   // 64 pixels of AVX2, 16 of SSE2
        {48, 4, 48, 4, AV_PIX_FMT_YUV420P, true},     // 32 and 16
        {16, 2, 16, 2, AV_PIX_FMT_YUV420P, true},     // SSE2 alone
        {666, 500, 666, 500, AV_PIX_FMT_YUV420P, false},  // no whole 16-pixel blocks
        {64, 47, 64, 47, AV_PIX_FMT_YUV420P, false},  // an odd height
        {1280, 720, 960, 540, AV_PIX_FMT_YUV420P, false},  // scaled
        {160, 120, 160, 120, AV_PIX_FMT_YUVJ420P, false},  // full range
        {160, 120, 666, 500, AV_PIX_FMT_YUV420P, false},   // scaled up to a refitted window
        {666, 500, 333, 250, AV_PIX_FMT_YUV420P, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " to " << c.outWidth << "x"
                                          << c.outHeight << " format " << c.format);
        Planes planes(c.width, c.height, uint32_t(c.width * 31 + c.height));
        const size_t size = size_t(c.outWidth) * c.outHeight * 4;
        constexpr size_t kGuard = 256;
        std::vector<uint8_t> ours(size + kGuard, 0xAB), theirs(size + kGuard, 0xCD);
        CMovieDecoderConverter chosen, general;
        ASSERT_TRUE(chosen.convert(planes.data, planes.strides, c.format, c.width, c.height, ours.data(),
                                   c.outWidth, c.outHeight));
        EXPECT_EQ(chosen.wasFast(), c.fast);
        ASSERT_TRUE(general.convert(planes.data, planes.strides, c.format, c.width, c.height, theirs.data(),
                                    c.outWidth, c.outHeight, true));
        EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + ptrdiff_t(size), theirs.begin()));
        EXPECT_TRUE(std::all_of(ours.begin() + ptrdiff_t(size), ours.end(), [](uint8_t b) { return b == 0xAB; }));
        EXPECT_TRUE(
            std::all_of(theirs.begin() + ptrdiff_t(size), theirs.end(), [](uint8_t b) { return b == 0xCD; }));
    }
}

} // namespace
