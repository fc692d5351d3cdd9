#include "platform/CManualClock.h"
#include "platform/CSystemClock.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(Clock, SystemClockStartsAtItsBaseAndAdvances)
{
    CSystemClock clock;
    uint32_t a = clock.now();
    EXPECT_GE(a, 1000u);
    EXPECT_LT(a, 1000u + 1000u);
    clock.sleep(5);
    EXPECT_GE(clockDiff(clock.now(), a), 5);
}

TEST(Clock, NeverReadsZeroAcrossTheWrap)
{
    CSystemClock clock(0xFFFFFFFFu - 3);
    uint32_t before = clock.now();
    for (int i = 0; i < 10; ++i) {
        uint32_t t = clock.now();
        EXPECT_NE(t, 0u);
        clock.sleep(1);
    }
    uint32_t after = clock.now();
    EXPECT_LT(after, 100u); // wrapped
    EXPECT_GT(clockDiff(after, before), 0);

    CManualClock manual(0xFFFFFFFFu);
    manual.advance(1);
    EXPECT_EQ(manual.now(), 1u);
    manual.set(0);
    EXPECT_EQ(manual.now(), 1u);
}

TEST(Clock, WrapSafeComparison)
{
    struct Case {
        uint32_t now, deadline;
        bool reached;
        int32_t diff;
    } cases[] = {
        {1000, 1000, true, 0},
        {1001, 1000, true, 1},
        {999, 1000, false, -1},
        {5, 0xFFFFFFF0u, true, 21},          // deadline before the wrap, now after it
        {0xFFFFFFF0u, 5, false, -21},        // deadline after the wrap
        {0x80000000u + 1000, 1000, false, INT32_MIN}, // half the range away reads as past
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now << " vs " << c.deadline);
        EXPECT_EQ(clockReached(c.now, c.deadline), c.reached);
        EXPECT_EQ(clockDiff(c.now, c.deadline), c.diff);
    }
}

TEST(Clock, CurrentClockCanBeReplaced)
{
    CManualClock manual(5000);
    IClock::setCurrent(&manual);
    EXPECT_EQ(IClock::current().now(), 5000u);
    IClock::current().sleep(250);
    EXPECT_EQ(IClock::current().now(), 5250u);
    IClock::setCurrent(nullptr);
    EXPECT_NE(&IClock::current(), &manual);
}
