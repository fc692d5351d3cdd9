/*
 * Plays Theora fixtures through CTheora under a hand-driven clock and compares the surface with
 * reference pictures to see which frame is shown. The playback tests open a movie, then alternate
 * update() with clock.advance(), so the timing depends on the chosen steps. An update shows a
 * picture and sets the target for the next one, which is decoded ahead. open returns true on
 * failure. The conversion test calls CTheora::convert directly and needs neither movie nor clock.
 */
#include "graphics/CSurface.h"
#include "media/CTheora.h"
#include "platform/CManualClock.h"

#include "MovieFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace tolvane;
using namespace tolvane::testing_movie;

namespace {

class TheoraTest : public ::testing::Test {
protected:
    // The current clock is shared state, so it is installed before each test and taken out before
    // the fixture that owns it is destroyed.
    void SetUp() override { IClock::setCurrent(&clock); }
    void TearDown() override { IClock::setCurrent(nullptr); }

    CManualClock clock{5000};
};

// About 60 Hz, in whole milliseconds that keep two frames to a picture.
constexpr uint32_t kStep60 = 17;

TEST_F(TheoraTest, ThirtyFramesASecondAtSixtyHertz)
{
    const std::vector<uint8_t> pixels = readMovieFixture("t30.bgra");
    auto surface = CSurface::create();
    auto theora = CTheora::create();
    int finished = 0;
    theora->setFinishCallback([&] { ++finished; });
    ASSERT_FALSE(theora->open(surface, openMovie("t30.ogv"), false));
    EXPECT_EQ(surface->getWidth(), 64);
    EXPECT_EQ(surface->getHeight(), 48);
    EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_ARGB32);
    EXPECT_FALSE(theora->hasMask());
    // The first picture at the first update, a new one every second frame.
    int u = 0;
    // Update u comes at 17u ms and the picture changes at odd updates: 1 and 2 show frame 1, 3 and
    // 4 show frame 2. Update 22 expects 11, the last one. At update 23 the formula would give 12,
    // which doesn't exist, so the finish has to come there and the break skips the comparison.
    for (; u < 24 && finished == 0; ++u) {
        theora->update();
        if (finished)
            break;
        EXPECT_EQ(shownFrame(*surface, pixels, 64, 48), (u + 1) / 2) << "update " << u;
        clock.advance(kStep60);
    }
    // 12 frames: the end is met at the update that waits for a 13th.
    for (; u < 40 && finished == 0; ++u) {
        theora->update();
        clock.advance(kStep60);
    }
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(theora->isPlaying());
    EXPECT_EQ(shownFrame(*surface, pixels, 64, 48), 11);
}

// The clock at exactly 60 Hz: update u comes at u x 1000 / 60 ms after the
// first, in whole milliseconds without drift (steps of 16 and 17). Each
// picture is shown in turn, none skipped; the decoder works one picture
// ahead, so the one shown is the one due or the next.
TEST_F(TheoraTest, EveryPictureAtAnExactSixtyHertzClock)
{
    const std::vector<uint8_t> pixels = readMovieFixture("t30.bgra");
    auto surface = CSurface::create();
    auto theora = CTheora::create();
    int finished = 0;
    theora->setFinishCallback([&] { ++finished; });
    ASSERT_FALSE(theora->open(surface, openMovie("t30.ogv"), false));
    const uint32_t start = clock.now();
    std::vector<int> updatesOf(12, 0);
    int last = 0;
    int u = 0;
    for (; u < 60 && finished == 0; ++u) {
        clock.set(start + uint32_t(uint64_t(u) * 1000 / 60));
        theora->update();
        if (finished)
            break;
        const int shown = shownFrame(*surface, pixels, 64, 48);
        const int due = int(uint64_t(clock.now() - start) * 30 / 1000);
        ASSERT_GE(shown, 0) << "update " << u;
        EXPECT_TRUE(shown == last || shown == last + 1) << "update " << u << ": " << last << " then " << shown;
        EXPECT_GE(shown, due) << "update " << u;
        EXPECT_LE(shown, due + 1) << "update " << u;
        ++updatesOf[size_t(std::min(shown, 11))];
        last = shown;
    }
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(last, 11);
    for (int f = 0; f < 11; ++f)
        EXPECT_GE(updatesOf[size_t(f)], 1) << "frame " << f;
    // 12 frames of 33.3 ms: the end is met at 400 ms, the update that waits
    // for a 13th.
    EXPECT_EQ(u, 24);
}

// The conversion against the tables' formulas at widths and offsets that
// reach every tail of its wide paths, with and without alpha.
TEST(TheoraConvert, EveryPixelFollowsTheTables)
{
    constexpr int planeWidth = 96, planeHeight = 12;
    std::vector<uint8_t> y(planeWidth * planeHeight), cb(planeWidth / 2 * planeHeight / 2),
        cr(planeWidth / 2 * planeHeight / 2), alpha(planeWidth * planeHeight);
    uint32_t seed = 1;
    // A fixed seed makes failures repeatable. The byte is taken from bits 16 to 23 because the low
    // bits of such a generator repeat after short periods.
    auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
    for (auto* plane : {&y, &cb, &cr, &alpha})
        for (uint8_t& b : *plane)
            b = next();
    // The extremes, where the sums leave 0..255.
    for (size_t i = 0; i < 8; ++i) {
        // Two neighbouring pixels share a chroma sample. With no offset, pixel 0 takes y[0] = 0
        // and cb[0] = 0, and its blue comes to -227; pixel 5 takes y[5] = 255 and cb[2] = 255 and
        // comes to 480. Clamping must give 0 and 255.
        y[i] = i & 1 ? 255 : 0;
        cb[i] = i & 2 ? 255 : 0;
        cr[i] = i & 4 ? 255 : 0;
    }
    th_ycbcr_buffer planes;
    planes[0] = {planeWidth, planeHeight, planeWidth, y.data()};
    planes[1] = {planeWidth / 2, planeHeight / 2, planeWidth / 2, cb.data()};
    planes[2] = {planeWidth / 2, planeHeight / 2, planeWidth / 2, cr.data()};
    const th_img_plane alphaPlane = {planeWidth, planeHeight, planeWidth, alpha.data()};
    auto nearest = [](int x) { return (x + 32768) >> 16; };
    auto clamp = [](int x) { return uint8_t(std::min(255, std::max(0, x))); };
    for (int width : {1, 2, 15, 16, 17, 31, 33, 64, 79})
        for (int x0 : {0, 1, 3, 8})
            for (int y0 : {0, 1})
                for (bool withAlpha : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << width << " at " << x0 << "," << y0 << " alpha " << withAlpha);
                    // The largest y0 is 1, so at most 11 of the 12 rows are used; across, 8 + 79 =
                    // 87 stays inside 96. New sizes or offsets have to keep within the planes.
                    const int height = planeHeight - 2;
                    std::vector<uint8_t> out(size_t(width) * height * 4 + 4, 0xEE);
                    std::vector<uint8_t*> rows;
                    for (int i = 0; i < height; ++i)
                        rows.push_back(out.data() + size_t(i) * width * 4);
                    CTheora::convert(planes, x0, y0, width, height, withAlpha ? &alphaPlane : nullptr, rows.data());
                    int wrong = 0;
                    for (int i = 0; i < height; ++i)
                        for (int k = 0; k < width; ++k) {
                            const int Y = y[size_t(y0 + i) * planeWidth + x0 + k];
                            // Offset and pixel index are halved separately, so pixel pairs count
                            // from the picture's edge: at x0 = 1, pixels 0 and 1 both use chroma
                            // column 0, where (x0 + k) / 2 would give 1 for the second.
                            const size_t c = size_t(y0 / 2 + i / 2) * (planeWidth / 2) + x0 / 2 + k / 2;
                            const int u = cb[c], v = cr[c];
                            // The bytes are in the order blue, green, red, alpha. Green adds both
                            // chroma terms before it rounds once; rounding each by itself could be
                            // off by one.
                            const uint8_t want[4] = {
                                clamp(Y + nearest((u - 128) * 116130)),
                                clamp(Y + (((128 - v) * 46802 + (128 - u) * 22553 + 32768) >> 16)),
                                clamp(Y + nearest((v - 128) * 91881)),
                                withAlpha ? alpha[size_t(y0 + i) * planeWidth + x0 + k] : uint8_t(255)};
                            const uint8_t* got = rows[size_t(i)] + size_t(k) * 4;
                            // Reports no more than three wrong pixels per combination, so a broken
                            // path doesn't flood the output.
                            if (std::memcmp(got, want, 4) != 0 && wrong++ < 3)
                                ADD_FAILURE() << "pixel " << k << "," << i;
                        }
                    // Nothing past the picture is written.
                    EXPECT_EQ(out[size_t(width) * height * 4], 0xEE);
                }
}

TEST_F(TheoraTest, DelayMarginAfterAStall)
{
    const std::vector<uint8_t> pixels = readMovieFixture("g8.bgra");
    struct Case {
        int margin;
        int target;
        int frame;
    };
    // 510 ms at 30 fps is 15 frames behind: with margin 0 the target jumps to
    // the key frame 16 (inter frames before it dropped); without, the next.
    const Case cases[] = {{0, 16, 16}, {-1, 2, 2}, {1000, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.margin);
        auto surface = CSurface::create();
        auto theora = CTheora::create();
        ASSERT_FALSE(theora->open(surface, openMovie("g8.ogv"), false));
        theora->setDelayMargin(c.margin);
        theora->update();
        EXPECT_EQ(theora->getTarget(), 1);
        clock.advance(510);
        // The late update still shows frame 1 and only the target jumps: 510 x 30 / 1000 gives 15,
        // and 1 + 15 is 16. A margin of 1000 is larger than the stall, so the target just moves on
        // to 2, as it does with -1.
        theora->update();
        EXPECT_EQ(shownFrame(*surface, pixels, 64, 48), 1);
        EXPECT_EQ(theora->getTarget(), c.target);
        theora->update();
        EXPECT_EQ(shownFrame(*surface, pixels, 64, 48), c.frame);
    }
}

TEST_F(TheoraTest, AJumpIsAtMostOneSecond)
{
    auto theora = CTheora::create();
    ASSERT_FALSE(theora->open(CSurface::create(), openMovie("g8.ogv"), false));
    theora->setDelayMargin(0);
    theora->update();
    clock.advance(5000);
    theora->update();
    // The old target 1, the usual step of 1, and a jump of at most 30 frames; the 150 frames that
    // 5000 ms stand for are not made up in full.
    EXPECT_EQ(theora->getTarget(), 1 + 1 + 30);
    // A stall of weeks saturates the frame number instead of wrapping.
    clock.advance(0x7FFFFFF0u);
    theora->update();
    EXPECT_LE(theora->getTarget(), 32 + 1 + 30);
}

TEST_F(TheoraTest, LoopRestartsWithoutCountingTheHeaders)
{
    const std::vector<uint8_t> pixels = readMovieFixture("t30.bgra");
    auto surface = CSurface::create();
    auto theora = CTheora::create();
    int finished = 0;
    theora->setFinishCallback([&] { ++finished; });
    ASSERT_FALSE(theora->open(surface, openMovie("t30.ogv"), true));
    // Steps of 34 ms: one frame a step, so each update shows the next one.
    for (int u = 0; u < 40; ++u) {
        theora->update();
        EXPECT_EQ(shownFrame(*surface, pixels, 64, 48), u % 12) << "update " << u;
        clock.advance(34);
    }
    EXPECT_TRUE(theora->isPlaying());
    EXPECT_EQ(finished, 0);
}

TEST_F(TheoraTest, MaskMovieGivesAlpha)
{
    const std::vector<uint8_t> pixels = readMovieFixture("masked.bgra");
    auto surface = CSurface::create();
    auto theora = CTheora::create();
    ASSERT_FALSE(theora->open(surface, openMovie("masked.ogv"), false));
    EXPECT_TRUE(theora->hasMask());
    // The mask has 4 frames, the movie 8: the last mask picture stays.
    for (int u = 0; u < 8; ++u) {
        theora->update();
        EXPECT_EQ(shownFrame(*surface, pixels, 64, 48), u) << "update " << u;
        clock.advance(34);
    }
}

TEST_F(TheoraTest, AMaskSmallerThanThePictureIsIgnored)
{
    auto surface = CSurface::create();
    auto theora = CTheora::create();
    ASSERT_FALSE(theora->open(surface, openMovie("smallmask.ogv"), false));
    EXPECT_TRUE(theora->hasMask());
    theora->update();
    const std::vector<uint8_t> bytes = surfaceBytes(*surface);
    ASSERT_EQ(bytes.size(), 64u * 48u * 4u);
    // Alpha is the fourth byte of each pixel. hasMask stays true although the mask is not applied,
    // so each alpha has to be opaque.
    for (size_t i = 3; i < bytes.size(); i += 4)
        ASSERT_EQ(bytes[i], 255) << i / 4;
}

TEST_F(TheoraTest, PictureOffsetShowsOnlyTheRegion)
{
    const std::vector<uint8_t> pixels = readMovieFixture("offset.bgra");
    auto surface = CSurface::create();
    auto theora = CTheora::create();
    ASSERT_FALSE(theora->open(surface, openMovie("offset.ogv"), false));
    EXPECT_EQ(surface->getWidth(), 40);
    EXPECT_EQ(surface->getHeight(), 24);
    for (int u = 0; u < 4; ++u) {
        theora->update();
        EXPECT_EQ(shownFrame(*surface, pixels, 40, 24), u) << "update " << u;
        clock.advance(34);
    }
}

TEST_F(TheoraTest, RefusedFiles)
{
    const char* names[] = {"vorbislast.ogv", "plain.mja", "plain.bgra"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto theora = CTheora::create();
        EXPECT_TRUE(theora->open(CSurface::create(), openMovie(name), false));
        EXPECT_FALSE(theora->isPlaying());
        theora->update();
        theora->close();
    }
}

// Records whether a read is in progress and from which thread reads come.
class WatchedFile : public CFile {
public:
    // The flag is up for the time of the base read. Both members are atomic because reads may run
    // on the decoder's thread while the test looks at them.
    size_t read(void* buffer, size_t n) override
    {
        inRead = true;
        reads++;
        const size_t got = CFile::read(buffer, n);
        inRead = false;
        return got;
    }
    std::atomic<bool> inRead{false};
    std::atomic<int> reads{0};
};

TEST_F(TheoraTest, CloseJoinsTheDecoder)
{
    for (bool loop : {false, true}) {
        auto file = std::make_shared<WatchedFile>();
        ASSERT_FALSE(file->open(moviePath("masked.ogv")));
        auto theora = CTheora::create();
        ASSERT_FALSE(theora->open(CSurface::create(), file, loop));
        theora->update();
        clock.advance(34);
        theora->update();
        theora->close();
        // A true flag here would mean that close returned while a read was still going on. The
        // count is taken after close, so the later comparison catches reads started by an update
        // on a closed movie.
        EXPECT_FALSE(file->inRead);
        const int reads = file->reads;
        EXPECT_FALSE(theora->isPlaying());
        theora->update();
        EXPECT_EQ(file->reads, reads);
        // Closing again and destroying are harmless.
        theora->close();
    }
}

TEST_F(TheoraTest, TheEndHandlerMayDropTheMovie)
{
    auto theora = CTheora::create();
    ASSERT_FALSE(theora->open(CSurface::create(), openMovie("t30.ogv"), false));
    // The callback holds a plain pointer to the local shared_ptr. Capturing a copy would let the
    // movie keep itself alive through its own callback.
    std::shared_ptr<CTheora>* holder = &theora;
    theora->setFinishCallback([holder] { holder->reset(); });
    for (int u = 0; u < 40 && theora; ++u) {
        // The handler empties theora in the middle of update(), so the call goes through a raw
        // pointer that must not be used afterwards; the loop condition sees the null and stops.
        CTheora* raw = theora.get();
        raw->update();
        clock.advance(34);
    }
    EXPECT_EQ(theora, nullptr);
}

} // namespace
