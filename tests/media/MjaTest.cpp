/*
 * Plays fixture movies into a surface under a hand-moved clock and finds the picture shown among
 * raw reference frames. Order matters in each test: open puts up frame 0, the first update starts
 * the movie's time, and later updates pick the frame for the time passed. Damaged files are put
 * together in memory from one whole frame of a good movie, to see which are refused and how many
 * frames the others keep. The time-to-frame arithmetic is also tested alone, without a clock.
 */
#include "graphics/CSurface.h"
#include "media/CMja.h"
#include "media/FrameCount.h"
#include "platform/CManualClock.h"

#include "MovieFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvane;
using namespace tolvane::testing_movie;

namespace {

// Makes the member clock the current one for one test and clears it before that member is
// destroyed. It starts at 5000 and not at 0, so a movie that used absolute time in place of
// elapsed time would show the wrong frame.
class MjaTest : public ::testing::Test {
protected:
    void SetUp() override { IClock::setCurrent(&clock); }
    void TearDown() override { IClock::setCurrent(nullptr); }

    CManualClock clock{5000};
};

// Lowest byte first: 10 becomes 0A 00 00 00.
void putU32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

TEST(FrameCount, SaturatesInsteadOfOverflowing)
{
    EXPECT_EQ(frameAt(0, 100.0f), 0u);
    EXPECT_EQ(frameAt(99, 100.0f), 0u);
    EXPECT_EQ(frameAt(100, 100.0f), 1u);
    EXPECT_EQ(frameAt(2900, 100.0f), 29u);
    EXPECT_EQ(frameAt(1000, 1.0f / 0.0f), 0u);
    // A float has 24 significant bits, so 0xFFFFFF00 is the largest one below 2^32, and results
    // are capped there because a larger float can't be converted to 32 bits. With 1e-30 the
    // quotient exceeds even the float range. An infinite frame time gives frame 0.
    EXPECT_EQ(frameAt(0xFFFFFFFFu, 1e-6f), 0xFFFFFF00u);
    EXPECT_EQ(frameAt(0xFFFFFFFFu, 1e-30f), 0xFFFFFF00u);
}

TEST_F(MjaTest, FrameFollowsTheClockAndTheLastStays)
{
    const std::vector<uint8_t> pixels = readMovieFixture("plain.bgra");
    auto surface = CSurface::create();
    auto mja = CMja::create();
    int finished = 0;
    mja->setFinishCallback([&] { ++finished; });
    ASSERT_FALSE(mja->open(surface, openMovie("plain.mja"), false));
    EXPECT_EQ(mja->getFrameCount(), 30u);
    EXPECT_EQ(shownFrame(*surface, pixels, 32, 24), 0);
    mja->update(); // starts the clock
    struct Step {
        uint32_t at;
        int frame;
        bool playing;
    };
    // Frames last 100 each, so 250 shows frame 2. Playing ends as soon as frame 29 is due at 2900,
    // not when its time would be over at 3000.
    const Step steps[] = {{0, 0, true},     {99, 0, true},    {100, 1, true},  {250, 2, true},
                          {1000, 10, true}, {2899, 28, true}, {2900, 29, false}, {5000, 29, false}};
    const uint32_t start = clock.now();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        clock.set(start + s.at);
        mja->update();
        EXPECT_EQ(shownFrame(*surface, pixels, 32, 24), s.frame);
        EXPECT_EQ(mja->isPlaying(), s.playing);
    }
    // Updates at 2900 and at 5000 both find the movie at its end, yet the callback comes once.
    EXPECT_EQ(finished, 1);
}

TEST_F(MjaTest, LoopShowsFrameZeroAfterTheLast)
{
    const std::vector<uint8_t> pixels = readMovieFixture("plain.bgra");
    auto surface = CSurface::create();
    auto mja = CMja::create();
    int finished = 0;
    mja->setFinishCallback([&] { ++finished; });
    ASSERT_FALSE(mja->open(surface, openMovie("plain.mja"), true));
    mja->update();
    clock.advance(2950);
    mja->update();
    EXPECT_EQ(shownFrame(*surface, pixels, 32, 24), 29);
    // At 2960 the division still gives 29, but frame 29 has been shown, so this update goes back
    // to frame 0. A loop never reports a finish.
    clock.advance(10);
    mja->update();
    EXPECT_EQ(shownFrame(*surface, pixels, 32, 24), 0);
    clock.advance(150);
    mja->update();
    EXPECT_EQ(shownFrame(*surface, pixels, 32, 24), 1);
    EXPECT_TRUE(mja->isPlaying());
    EXPECT_EQ(finished, 0);
}

TEST_F(MjaTest, AlphaImagesOfEachFrame)
{
    const std::vector<uint8_t> pixels = readMovieFixture("alpha.bgra");
    std::ifstream sizes(moviePath("alpha.txt"));
    size_t largestAlpha = 0;
    sizes >> largestAlpha;
    auto surface = CSurface::create();
    auto mja = CMja::create();
    ASSERT_FALSE(mja->open(surface, openMovie("alpha.mja"), false));
    // The text file begins with the size of the largest alpha image, and the movie's buffer must
    // be exactly that large.
    EXPECT_EQ(mja->getAlphaCapacity(), largestAlpha);
    EXPECT_EQ(surface->getFormat(), ISurface::FORMAT_ARGB32);
    mja->update();
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        // The comparison covers all four bytes of each pixel, so a frame with the right colours
        // and the wrong alpha isn't recognised.
        EXPECT_EQ(shownFrame(*surface, pixels, 32, 24), n);
        clock.advance(100);
        mja->update();
    }
}

TEST_F(MjaTest, RefusedAndCutFiles)
{
    const std::vector<uint8_t> plain = readMovieFixture("plain.mja");
    // The first frame of the plain file, whole.
    const uint32_t first = uint32_t(plain[8]) | uint32_t(plain[9]) << 8 | uint32_t(plain[10]) << 16 |
                           uint32_t(plain[11]) << 24;
    // The frame is taken together with its own length: four bytes of length at offset 8, then that
    // many bytes of image from offset 12.
    const std::vector<uint8_t> oneFrame(plain.begin() + 8, plain.begin() + 12 + first);

    std::vector<uint8_t> headerOnly = {'M', 'J', 'A', 0};
    putU32(headerOnly, 10);
    std::vector<uint8_t> hugeClaim = headerOnly;
    hugeClaim.insert(hugeClaim.end(), oneFrame.begin(), oneFrame.end());
    putU32(hugeClaim, 0xFFFFFFF0u);
    // Skips the true length, so the huge number before it stands in its place.
    hugeClaim.insert(hugeClaim.end(), oneFrame.begin() + 4, oneFrame.end());
    std::vector<uint8_t> alphaPastEnd = {'M', 'J', 'A', 1};
    putU32(alphaPastEnd, 10);
    alphaPastEnd.insert(alphaPastEnd.end(), oneFrame.begin(), oneFrame.end());
    // The colour image is whole but its alpha image claims more than the file holds. That spoils
    // the first frame, and with no frame left open fails.
    putU32(alphaPastEnd, 0x80000000u);
    std::vector<uint8_t> cut(plain.begin(), plain.begin() + ptrdiff_t(plain.size() - 10));
    std::vector<uint8_t> ogg = {'O', 'g', 'g', 'S', 0, 2, 0, 0};

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool fails;
        size_t frames;
    };
    const Case cases[] = {
        {"empty", {}, true, 0},
        {"magic only", {'M', 'J', 'A', 0}, true, 0},
        {"short rate", {'M', 'J', 'A', 0, 10, 0}, true, 0},
        {"no frame", headerOnly, true, 0},
        {"Ogg", ogg, true, 0},
        {"u32 claim past the end", hugeClaim, false, 1},
        {"alpha past the end", alphaPastEnd, true, 0},
        {"last frame cut", cut, false, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto surface = CSurface::create();
        auto mja = CMja::create();
        EXPECT_EQ(mja->open(surface, std::make_shared<MemoryFile>(c.bytes), false), c.fails);
        EXPECT_EQ(mja->getFrameCount(), c.frames);
        EXPECT_EQ(mja->isPlaying(), !c.fails);
        // Buffers may not grow beyond the file's own size, whatever length a frame claims.
        EXPECT_LE(mja->getColourCapacity(), c.bytes.size());
        if (!c.fails) {
            EXPECT_EQ(surface->getWidth(), 32);
        }
        // Updates must also be harmless on a movie that failed to open, and far past the end of a
        // short one.
        mja->update();
        clock.advance(10000);
        mja->update();
    }
}

TEST_F(MjaTest, TheHandlerMayDropTheMovie)
{
    auto surface = CSurface::create();
    auto mja = CMja::create();
    ASSERT_FALSE(mja->open(surface, openMovie("plain.mja"), false));
    std::shared_ptr<CMja>* holder = &mja;
    // Captures the address of the local pointer, not a copy of it; a copy held by the movie's own
    // callback would keep the movie alive.
    mja->setFinishCallback([holder] { holder->reset(); });
    mja->update();
    clock.advance(5000);
    CMja* raw = mja.get();
    // The handler drops the movie while update is still running on it, so update must not rely on
    // that pointer afterwards. The call goes through raw because mja becomes null during it, and
    // raw isn't used again.
    raw->update();
    EXPECT_EQ(mja, nullptr);
}

} // namespace
