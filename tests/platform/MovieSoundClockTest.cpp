#include "platform/CMovieSoundClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

// A sound of 1000 bytes a second: a byte lasts a millisecond. Each step reads
// the clock with the device's last mix (bytes before and after it, when it
// began in ms, 0 for a buffer that keeps no times), the bytes written and the
// time of the reading in ms.
struct Step {
    uint64_t before, after;
    double startedAtMs;
    uint64_t written;
    double nowMs;
    double expect;
};

struct Script {
    const char* name;
    std::vector<Step> steps;
};

int64_t micros(double ms)
{
    return int64_t(ms * 1000.0);
}

TEST(MovieSoundClock, FollowsTheMixesSteadily)
{
    const std::vector<Script> scripts = {
        {"between mixes it runs on from where the last one began",
         {{0, 20, 1000, 500, 1000, 0}, {0, 20, 1000, 500, 1005, 5}, {0, 20, 1000, 500, 1019.5, 19.5}}},
        {"a stalled device holds it at what the device was given",
         {{0, 20, 1000, 500, 1000, 0}, {0, 20, 1000, 500, 1030, 20}, {0, 20, 1000, 500, 5000, 20},
          {20, 40, 5001, 500, 5011, 30}}},
        {"a mix that comes early takes it on to where the mix began",
         {{0, 20, 1000, 500, 1017, 17}, {20, 40, 1018, 500, 1018, 20}, {20, 40, 1018, 500, 1028, 30}}},
        {"a burst of mixes takes it to where the last one began, and on from there",
         {{0, 20, 1000, 500, 1000, 0}, {20, 40, 1001, 500, 1002, 21}, {40, 60, 1002, 500, 1003, 41},
          {40, 60, 1002, 500, 1010, 48}, {40, 60, 1002, 500, 1100, 60}}},
        {"the end of the sound holds it at what was written",
         {{80, 100, 2000, 90, 2005, 85}, {80, 100, 2000, 90, 2020, 90}, {100, 120, 2021, 90, 2030, 90},
          {100, 120, 2021, 130, 2030, 109}}},
        {"it never goes back",
         {{0, 20, 1000, 500, 1019, 19}, {5, 10, 1020, 500, 1021, 19}, {20, 40, 1030, 500, 1025, 20},
          {0, 10, 0, 500, 1040, 20}}},
        {"a buffer that keeps no mix times gives the bytes mixed",
         {{20, 20, 0, 500, 1000, 20}, {20, 20, 0, 500, 1050, 20}, {60, 60, 0, 40, 1060, 40}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        CMovieSoundClock clock(1000);
        EXPECT_EQ(clock.last(), 0.0);
        for (size_t i = 0; i < script.steps.size(); ++i) {
            const Step& step = script.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            const AudioMixStamp mix{step.before, step.after, micros(step.startedAtMs)};
            EXPECT_NEAR(clock.read(mix, step.written, micros(step.nowMs)), step.expect, 1e-9);
            EXPECT_NEAR(clock.last(), step.expect, 1e-9);
        }
    }
}

TEST(MovieSoundClock, CountsTheSoundsOwnBytes)
{
    // 44.1 kHz 16-bit stereo: 176400 bytes a second.
    CMovieSoundClock clock(176400);
    EXPECT_DOUBLE_EQ(clock.msOf(176400), 1000.0);
    EXPECT_DOUBLE_EQ(clock.read({0, 3528, 0}, 1u << 20, 0), 20.0);
}

} // namespace
