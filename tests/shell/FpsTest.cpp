/*
 * Checks frame pacing on a manual clock, so slow frames and sleeps take no real time and give
 * exact numbers. A paced test calls wait once to set the mark, advances the clock to stand for the
 * frame's work, then waits again. The time since the mark is held against 16.667 ms plus the
 * carry: what is left is slept, and an overrun skips the draw and adds to the carry.
 */
#include "FakeDesktop.h"
#include "shell/CFps.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

TEST(Fps, FirstWaitStartsAndTheSecondSleepsTheRest)
{
    FakeDesktop desk;
    CFps fps;
    fps.wait();
    EXPECT_EQ(fps.mark, 1000u);
    EXPECT_FALSE(fps.skipDraw);
    desk.clock.advance(5);
    fps.wait();
    // 16.67 - 5 = 11.67: 11 slept, 0.67 carried.
    EXPECT_EQ(fps.frameTime, 1016u);
    EXPECT_EQ(fps.mark, 1016u);
    EXPECT_NEAR(fps.carry, 0.6667f, 1e-3);
}

TEST(Fps, ALateFrameSkipsItsDrawUntilTheBudgetCatchesUp)
{
    FakeDesktop desk;
    CFps fps;
    fps.wait();
    desk.clock.advance(40); // the frame's work took 40 ms
    fps.wait();
    EXPECT_TRUE(fps.skipDraw);
    EXPECT_NEAR(fps.carry, 16.667f, 1e-3);
    EXPECT_EQ(fps.mark, 1000u) << "measured from the same point";
    desk.clock.advance(1);
    fps.wait(); // 41 elapsed against 33.3
    EXPECT_TRUE(fps.skipDraw);
    desk.clock.advance(1);
    fps.wait(); // 42 against 50: sleeps the rest
    EXPECT_FALSE(fps.skipDraw);
    EXPECT_EQ(fps.frameTime, 1050u);
}

TEST(Fps, AStallOfASecondRestartsWithoutSleepOrSkip)
{
    FakeDesktop desk;
    CFps fps;
    fps.wait();
    desk.clock.advance(2000);
    fps.wait();
    EXPECT_FALSE(fps.skipDraw);
    EXPECT_EQ(fps.mark, 3000u);
    EXPECT_EQ(fps.carry, 0.0f);
    EXPECT_EQ(desk.clock.now(), 3000u) << "no sleep";
}

TEST(Fps, NoWaitRunsFramesBackToBack)
{
    FakeDesktop desk;
    CFps fps;
    fps.noWait = true;
    for (int i = 0; i < 10; ++i) {
        desk.clock.advance(100);
        fps.wait();
        EXPECT_FALSE(fps.skipDraw);
        EXPECT_EQ(fps.mark, 0u);
    }
    // 1000 at the start plus ten steps of 100: wait added no time of its own.
    EXPECT_EQ(desk.clock.now(), 2000u);
}

TEST(Fps, PacingContinuesAcrossTheClockWrap)
{
    FakeDesktop desk;
    desk.clock.set(0xFFFFFFF0u);
    CFps fps;
    fps.wait();
    desk.clock.advance(5);
    fps.wait();
    EXPECT_FALSE(fps.skipDraw);
    EXPECT_EQ(fps.frameTime, 1u) << "16 ms on, past the wrap (the clock skips 0)";
    // Stepping over 0 makes the 16 ms read as 17, and 16.667 - 17 leaves -0.333, which shortens
    // the next frame.
    EXPECT_NEAR(fps.carry, -0.333f, 1e-3);
}

TEST(Fps, AveragesSixtyFramesASecond)
{
    // Each frame's work takes a varying 0-9 ms; every 500th frame 45 ms.
    FakeDesktop desk;
    CFps fps;
    fps.wait();
    uint32_t start = desk.clock.now();
    int drawn = 0;
    for (int frame = 1; frame <= 6000; ++frame) {
        desk.clock.advance(frame % 500 == 0 ? 45u : static_cast<uint32_t>(frame * 7 % 10));
        fps.wait();
        if (!fps.skipDraw)
            ++drawn;
    }
    double seconds = (desk.clock.now() - start) / 1000.0;
    // Frame 6000 is itself a long one and ends about 28 ms late, which the tolerance has to cover.
    EXPECT_NEAR(6000 / seconds, 60.0, 0.05);
    EXPECT_LT(drawn, 6000) << "the long frames skipped draws";
    // A long frame costs three draws: 45, 52 and 56 ms are past 16.7, 33.3 and 50, then 57 is
    // within 66.7.
    EXPECT_GT(drawn, 5950);
}

} // namespace
