/*
 * Checks splitLocalTime under fixed time zones, getCurrentTime against the C library, and
 * getTimeMs against a manual clock installed as the engine's current one.
 */
#include "foundation/TimeHelpers.h"
#include "platform/CManualClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace tolvane;

namespace {

// Runs the body with TZ set, restoring the previous zone afterwards.
template <typename F>
void withZone(const char* zone, F body)
{
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. The pointer itself is later
    // only tested for null, to tell an unset TZ from an empty one.
    std::string saved = old ? old : "";
    setenv("TZ", zone, 1);
    tzset();
    body();
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(TimeHelpers, SplitLocalTime)
{
    // POSIX zone strings count west as positive: JST-9 is nine hours ahead of UTC, and EST5 five
    // behind, so 86399 (23:59:59 UTC) becomes 18:59:59.
    struct Case {
        const char* zone;
        int64_t time;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"JST-9", 0, 1970, 1, 1, 9, 0, 0},
        {"UTC0", 0, 1970, 1, 1, 0, 0, 0},
        {"UTC0", 2147483647, 2038, 1, 19, 3, 14, 7},
        {"UTC0", 2147483648LL, 2038, 1, 19, 3, 14, 8}, // past the 32-bit limit
        {"UTC0", 4102444800LL, 2100, 1, 1, 0, 0, 0},
        {"EST5", 86399, 1970, 1, 1, 18, 59, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.time);
        withZone(c.zone, [&] {
            int y, mo, d, h, mi, s;
            splitLocalTime(y, mo, d, h, mi, s, c.time);
            EXPECT_EQ(y, c.year);
            EXPECT_EQ(mo, c.month);
            EXPECT_EQ(d, c.day);
            EXPECT_EQ(h, c.hour);
            EXPECT_EQ(mi, c.minute);
            EXPECT_EQ(s, c.second);
        });
    }
}

TEST(TimeHelpers, CurrentTimeIsNow)
{
    int64_t t = getCurrentTime();
    EXPECT_GT(t, 1700000000); // after 2023
    EXPECT_LE(t - static_cast<int64_t>(std::time(nullptr)), 1);
}

TEST(TimeHelpers, MillisecondsComeFromTheEngineClock)
{
    CManualClock clock(42);
    IClock::setCurrent(&clock);
    EXPECT_EQ(getTimeMs(), 42u);
    clock.advance(8);
    EXPECT_EQ(getTimeMs(), 50u);
    // The clock is a local variable, so it must be uninstalled before it goes out of scope.
    IClock::setCurrent(nullptr);
    EXPECT_NE(getTimeMs(), 0u);
}

} // namespace
