/*
 * Steps tweens with hand-picked times and checks the values they set, when their callbacks run and
 * when the registry lets them go. A tween takes its start time from its first update, so tests
 * usually make one update to show the start value and measure from there. Registered tweens are
 * handed over as raw pointers and are afterwards reached through an integer handle. Finishing or
 * stopping one only ends it; the step removes it, which lets a setter or callback end its own
 * tween. Direct tests of single tweens, the queue and the easing curves need no registry.
 */
#include "graphics/CTweenQueue.h"
#include "graphics/Easing.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "platform/CManualClock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tolvane;

namespace {

class Tweens : public testing::Test {
protected:
    // The registry outlives a test, and the lambdas of its tweens refer to that test's local
    // variables, so nothing may stay registered for a later step to call.
    void TearDown() override { clearTweens(); }
};

TEST_F(Tweens, RegisteredDuringAStepWaitsForTheNextStep)
{
    std::vector<float> inner;
    int32_t innerHandle = 0;
    bool foundWhileStepping = false;
    auto* outer = new TTween<float>([](float) {}, 0, 1, 0, 0);
    outer->setFinishCallback([&] {
        innerHandle = registerTween(new TTween<float>([&](float v) { inner.push_back(v); }, 5, 6, 100, 0));
        // The handle has to resolve at once, inside the step, although the first update of the new
        // tween is still to come.
        foundWhileStepping = findTween(innerHandle) != nullptr;
    });
    int32_t outerHandle = registerTween(outer);
    EXPECT_GE(outerHandle, 1);

    updateTweens(1000); // shows the start value
    updateTweens(1001); // duration 0: ends, its callback registers the inner one
    EXPECT_TRUE(foundWhileStepping);
    EXPECT_TRUE(inner.empty()) << "a tween registered during a step is not updated in that step";
    EXPECT_EQ(findTween(outerHandle), nullptr);
    ASSERT_NE(findTween(innerHandle), nullptr);

    updateTweens(1002);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0], 5.0f);
    // The inner tween started at 1002, its first update, so this is 50 of 100 ms: 5 + (6 - 5) *
    // 0.5 = 5.5.
    updateTweens(1052);
    EXPECT_FLOAT_EQ(inner.back(), 5.5f);
}

TEST_F(Tweens, ManyRegisteredDuringAStepAllWait)
{
    int updates = 0;
    auto* outer = new TTween<float>([](float) {}, 0, 1, 0, 0);
    outer->setFinishCallback([&] {
        // Many registrations from one callback would expose a step that walks a container while
        // that container grows.
        for (int i = 0; i < 200; ++i)
            registerTween(new TTween<int>([&](int) { ++updates; }, 0, 1, 100, 0));
    });
    registerTween(outer);
    updateTweens(1000);
    updateTweens(1001);
    EXPECT_EQ(updates, 0);
    updateTweens(1002);
    EXPECT_EQ(updates, 200);
}

TEST_F(Tweens, FinishByHandle)
{
    // Neither handle belongs to a tween; finishing an unknown one must do nothing.
    finishTween(0);
    finishTween(12345);

    float value = -1;
    int finished = 0;
    auto* tween = new TTween<float>([&](float v) { value = v; }, 0, 1, 1000, 0);
    tween->setFinishCallback([&] { ++finished; });
    int32_t handle = registerTween(tween);
    // No update has run yet, so finishing sets the end value straight away without showing the
    // start value first.
    finishTween(handle);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(finished, 1);
    ASSERT_NE(findTween(handle), nullptr) << "stays registered until the next step";
    finishTween(handle);
    EXPECT_EQ(finished, 1) << "finishing twice runs the callback once";
    // The step only removes the ended tween: it neither sets another value nor restarts the timing
    // from 5000.
    updateTweens(5000);
    EXPECT_EQ(findTween(handle), nullptr);
    EXPECT_EQ(value, 1.0f);
}

TEST_F(Tweens, ClearRunsNoCallbacks)
{
    int calls = 0;
    auto* tween = new TTween<int>([&](int) { ++calls; }, 0, 10, 100, 0);
    tween->setFinishCallback([&] { ++calls; });
    int32_t handle = registerTween(tween);
    // Outside a step, clearing removes tweens immediately, unlike finishing, which leaves them
    // until the next step. The counter is shared by setter and callback, so 0 rules out both.
    clearTweens();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(findTween(handle), nullptr);
    EXPECT_EQ(registerTween(nullptr), 0);
}

TEST_F(Tweens, TimeLine)
{
    std::vector<int> values;
    // The delay counts from the first update: 100 + 500 = 600 is the start and 1600 the end.
    // During the delay the start value is set as well, which gives the first of the two zeros.
    TTween<int> tween([&](int v) { values.push_back(v); }, 0, 10, 1000, 500);
    EXPECT_FALSE(tween.update(100)); // starts at 600
    EXPECT_FALSE(tween.update(600));
    EXPECT_FALSE(tween.update(1599)); // 9.99 truncates to 9
    EXPECT_TRUE(tween.update(1600));
    // An ended tween goes on answering true but sets nothing, hence four values from five updates.
    EXPECT_TRUE(tween.update(1700));
    EXPECT_EQ(values, (std::vector<int>{0, 0, 9, 10}));
}

TEST_F(Tweens, LoopsCarryTheOvershootAndYoyoTurnsBack)
{
    std::vector<float> values;
    TTween<float> loop([&](float v) { values.push_back(v); }, 0, 100, 1000, 0);
    // Counts the repeats after the first pass, so 2 means three passes: from 1000, 2000 and 3000,
    // ending at 4000. Lateness is kept, which is why 2030 shows 3 and not 0.
    loop.loopCount = 2;
    loop.update(1000);            // pass 1 from 1000
    loop.update(2030);            // 30 ms past its end: pass 2 started at 2000
    EXPECT_FLOAT_EQ(values.back(), 3.0f);
    loop.update(3030);            // pass 3
    EXPECT_FALSE(loop.update(3500));
    EXPECT_TRUE(loop.update(4000));
    EXPECT_EQ(values.back(), 100.0f);

    float value = -1;
    TTween<float> yoyo([&](float v) { value = v; }, 0, 100, 1000, 0);
    yoyo.yoyoCount = 1;
    yoyo.update(1000);
    yoyo.finish(); // one turn left: it would end where it started
    EXPECT_EQ(value, 0.0f);

    TTween<float> back([&](float v) { value = v; }, 0, 100, 1000, 0);
    back.yoyoCount = 1;
    back.update(1000);
    back.update(2000); // turns: now running 100 -> 0
    back.update(2500);
    EXPECT_FLOAT_EQ(value, 50.0f);
    // Already on the way back with no turn left, so finishing goes to 0, the end of this leg, and
    // not to 100.
    back.finish();
    EXPECT_EQ(value, 0.0f);
}

TEST_F(Tweens, QueueRunsInOrderAndFinishesEveryTween)
{
    std::vector<std::string> log;
    auto make = [&](const std::string& name, float to) {
        // The name is captured by copy because the parameter of make is gone when the setter runs;
        // the log is captured by reference so that all tweens write to one list.
        auto* t = new TTween<float>([&log, name](float v) { log.push_back(name + std::to_string(int(v))); }, 0, to,
                                    100, 0);
        t->setFinishCallback([&log, name] { log.push_back(name + "!"); });
        return t;
    };
    CTweenQueue queue;
    queue.push(make("a", 1));
    queue.push(make("b", 2));
    queue.push(make("c", 3));
    queue.push(nullptr);
    EXPECT_FALSE(queue.update(1000));
    // Finishing ends the running tween and then those still waiting, in order. The waiting ones go
    // directly to their end values, so the log has b2 but no b0.
    queue.finish();
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "a!", "b2", "b!", "c3", "c!"}));
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.update(2000));
}

struct EaseCase {
    int ease;
    double t;
    double expected;
};

TEST_F(Tweens, EasingCurves)
{
    // b = 0, c = 100, d = 1000.
    const EaseCase cases[] = {
        {0, 250, 25},        {99, 250, 25},       {1, 500, 25},        {2, 500, 75},     {3, 250, 12.5},
        {3, 750, 87.5},      {4, 500, 12.5},      {5, 500, 87.5},      {13, 0, 0},       {14, 1000, 100},
        {15, 500, 50},       {19, 1000, 100},     {20, 1000, 100},     {21, 500, 50},    {26, 1000, 100},
        {29, 1000, 100},     {28, 0, 0},          {30, 500, 50},
    };
    // Ease 99 gives the same 25 as ease 0, so an unknown number falls back to the straight line.
    // Ease 3 is symmetric about the middle: 12.5 at 250 and 100 - 12.5 = 87.5 at 750.
    for (const EaseCase& c : cases)
        EXPECT_NEAR(easeValue(c.ease, c.t, 0, 100, 1000, 0, 0), c.expected, 1e-4) << "ease " << c.ease;

    double peak = 0;
    for (int t = 0; t <= 1000; t += 10)
        peak = std::max(peak, easeValue(23, t, 0, 100, 1000, 0, 0));
    EXPECT_GT(peak, 100.0) << "easeout_back overshoots";

    EXPECT_EQ(easeValue(25, 300, 7, 0, 1000, 0, 0), 7.0) << "elastic without change stays at the start";
    // |c| above the amplitude by less than 1 keeps a number.
    EXPECT_FALSE(std::isnan(easeValue(26, 300, 0, 1.5, 1000, 1, 0)));
}

// The field order has to match the rows of the included fixture, which fill it by position. There
// is no period field; the test passes 0 for it.
struct PublishedEase {
    int ease;
    double t, b, c, d, amplitude, value;
};

const PublishedEase PUBLISHED[] = {
#include "easing_fixture.inc"
};

// Every curve against the published equations, evaluated once by
// tools/easing_fixture.js.
TEST_F(Tweens, EasingCurvesMatchThePublishedEquations)
{
    // One flag for each ease from 0 to 30. A curve missing from the fixture would otherwise pass
    // unnoticed, as the loop below would simply never ask for it.
    bool seen[31] = {};
    for (const PublishedEase& p : PUBLISHED) {
        double got = easeValue(p.ease, p.t, p.b, p.c, p.d, p.amplitude, 0);
        ASSERT_FALSE(std::isnan(got)) << "ease " << p.ease << " t " << p.t;
        EXPECT_NEAR(got, p.value, 1e-6) << "ease " << p.ease << " t " << p.t << " b " << p.b << " c " << p.c
                                        << " amplitude " << p.amplitude;
        seen[p.ease] = true;
    }
    for (int ease = 0; ease <= 30; ++ease)
        EXPECT_TRUE(seen[ease]) << "no published values for ease " << ease;
}

TEST_F(Tweens, ElasticNeverYieldsNan)
{
    // The combinations include a zero change, a zero amplitude and changes larger than the
    // amplitude. Those are the inputs where a quotient can become 0 / 0 or an arcsine can be asked
    // for a value beyond 1.
    for (int ease : {25, 26, 27})
        for (double c : {0.0, 0.4, 0.99, 1.0, 1.5, -1.5, 100.0})
            for (double amplitude : {0.0, 0.3, 1.0, 1.2, 150.0})
                for (double period : {0.0, 10.0})
                    for (double t = 0; t <= 1000; t += 37)
                        ASSERT_FALSE(std::isnan(easeValue(ease, t, 0, c, 1000, amplitude, period)))
                            << ease << " c " << c << " amplitude " << amplitude << " t " << t;
}

// A tween ended from inside its own update runs its callback once and is
// deleted by the step, after the update has returned.
TEST_F(Tweens, EndedFromInsideItsOwnUpdate)
{
    struct Row {
        const char* what;
        bool stop;      // stop instead of finish
        uint32_t when;  // the update at which the setter ends the tween
    } rows[] = {{"finished by its first value", false, 1000}, {"finished mid-way", false, 1500},
                {"finished by its last value", false, 2000},  {"stopped mid-way", true, 1500}};
    for (const Row& r : rows) {
        // Declared before the tween because its setter refers to it; the setter first runs in a
        // step, by which time registerTween has returned the handle.
        int32_t handle = 0;
        int callbacks = 0;
        std::vector<float> values;
        uint32_t now = 0;
        auto* tween = new TTween<float>(
            [&](float v) {
                values.push_back(v);
                // If finishing sets the end value from in here, the setter runs again with the
                // same time and asks to finish once more. The callback count must still come out
                // as 1.
                if (now == r.when) {
                    if (r.stop)
                        stopTween(handle);
                    else
                        finishTween(handle);
                }
            },
            0, 10, 1000, 0);
        tween->setFinishCallback([&] { ++callbacks; });
        handle = registerTween(tween);
        // The loop counts with the variable the setter looks at, so both see the same time. It
        // ends as soon as the handle no longer resolves, at the latest after the step at 2500.
        for (now = 1000; now <= 2500 && findTween(handle); now += 500)
            updateTweens(now);
        EXPECT_EQ(findTween(handle), nullptr) << r.what;
        // Stopping skips the callback and leaves the value where it was, so the end value is
        // checked only for the finished rows.
        EXPECT_EQ(callbacks, r.stop ? 0 : 1) << r.what;
        if (!r.stop) {
            EXPECT_EQ(values.back(), 10.0f) << r.what;
        }
    }
}

TEST_F(Tweens, QueueEndedFromInsideItsRunningTween)
{
    for (bool stop : {false, true}) {
        int32_t handle = 0;
        std::vector<int> calls;
        auto* queue = new CTweenQueue;
        for (int i = 0; i < 3; ++i) {
            auto* t = new TTween<int>(
                [&, i](int v) {
                    // Values are logged as i * 100 + v and callbacks as -1 - i, so one list shows
                    // the order of both: 110 is the second tween at 10, and -2 is its callback.
                    calls.push_back(i * 100 + v);
                    if (i == 0 && v == 5) {
                        if (stop)
                            stopTween(handle);
                        else
                            finishTween(handle);
                    }
                },
                0, 10, 100, 0);
            t->setFinishCallback([&, i] { calls.push_back(-1 - i); });
            queue->push(t);
        }
        handle = registerTween(queue);
        updateTweens(1000);
        updateTweens(1050); // the first tween's setter ends the whole queue
        updateTweens(1100);
        EXPECT_EQ(findTween(handle), nullptr);
        // At 1050 the first tween stands at 5. Stopping leaves the list there; finishing adds the
        // end value and the callback of each tween in turn. The step at 1100 must add nothing.
        std::vector<int> want = {0, 5};
        if (!stop)
            want.insert(want.end(), {10, -1, 110, -2, 210, -3});
        EXPECT_EQ(calls, want) << (stop ? "stop" : "finish");
    }
}

TEST_F(Tweens, StepOrClearFromInsideAStep)
{
    int updates = 0;
    auto* outer = new TTween<int>(
        [&](int) {
            ++updates;
            updateTweens(5000); // ignored: the step is running
        },
        0, 10, 1000, 0);
    int32_t handle = registerTween(outer);
    registerTween(new TTween<int>([&](int) { ++updates; }, 0, 10, 1000, 0));
    updateTweens(1000);
    // One update for each of the two tweens. Had the nested step run, the setter would have been
    // entered again and the count would be higher.
    EXPECT_EQ(updates, 2);
    ASSERT_NE(findTween(handle), nullptr);

    // Clearing inside a step stops everything; the step deletes it.
    int later = 0;
    auto* clearer = new TTween<int>([&](int) { clearTweens(); }, 0, 1, 1000, 0);
    registerTween(clearer);
    registerTween(new TTween<int>([&](int) { ++later; }, 0, 1, 1000, 0));
    updateTweens(1100);
    updateTweens(1200);
    EXPECT_EQ(findTween(handle), nullptr);
    // Whether this tween still gets its update in the step that clears is left open, so 0 and 1
    // both pass; an update in the following step would make it 2.
    EXPECT_LE(later, 1);
}

// Registered tweens driven by a scripted clock: what each frame sets and
// when the registry lets the tween go.
TEST_F(Tweens, LifecycleOnAScriptedClock)
{
    struct Frame {
        uint32_t advance;
        float value; // NAN: nothing set in this frame
        bool registered;
    };
    // Each frame advances the clock from the frame before it. With a loop delay of 200, the first
    // pass ends at +1000, the value holds until +1200, and +1700 is 500 ms into the second pass,
    // which gives 50. Loops of 100 ms take a jump of 5000 in a single update: exactly 50 passes,
    // so the value is 0 again. finishValue counts only when finishAtEnd is set.
    struct Row {
        const char* what;
        uint32_t duration, delay, loopDelay;
        int32_t loops, yoyos;
        bool finishAtEnd;
        float finishValue;
        std::vector<Frame> frames;
    } rows[] = {
        {"duration 0 shows from, then to", 0, 0, 0, 0, 0, false, 0, {{0, 0, true}, {16, 100, false}}},
        {"a delay holds from", 1000, 500, 0, 0, 0, false, 0,
         {{0, 0, true}, {400, 0, true}, {100, 0, true}, {500, 50, true}, {500, 100, false}}},
        {"a loop delay holds from between passes", 1000, 0, 200, 1, 0, false, 0,
         {{0, 0, true}, {1000, 0, true}, {100, 0, true}, {600, 50, true}, {500, 100, false}}},
        {"yoyo runs back", 1000, 0, 0, 0, 1, false, 0,
         {{0, 0, true}, {500, 50, true}, {500, 100, true}, {250, 75, true}, {750, 0, false}}},
        {"endless loops end only by finish", 100, 0, 0, -1, 0, true, 100,
         {{0, 0, true}, {5000, 0, true}, {50, 50, true}}},
        {"endless yoyo finished on its way back ends where it is heading", 100, 0, 0, 0, -1, true, 0,
         {{0, 0, true}, {150, 50, true}}},
    };
    for (const Row& r : rows) {
        // Starting away from zero shows that tweens measure from their first update and not from
        // time 0.
        CManualClock clock(10000);
        std::vector<float> values;
        auto* tween = new TTween<float>([&](float v) { values.push_back(v); }, 0, 100, r.duration, r.delay);
        tween->loopCount = r.loops;
        tween->yoyoCount = r.yoyos;
        tween->loopDelay = r.loopDelay;
        int32_t handle = registerTween(tween);
        for (const Frame& f : r.frames) {
            clock.advance(f.advance);
            // Emptied for every frame, so the value read below was set by this step and is not
            // left over from an earlier one.
            values.clear();
            updateTweens(clock.now());
            ASSERT_FALSE(values.empty()) << r.what << " at +" << f.advance;
            EXPECT_NEAR(values.back(), f.value, 1e-3) << r.what << " at +" << f.advance;
            EXPECT_EQ(findTween(handle) != nullptr, f.registered) << r.what << " at +" << f.advance;
        }
        if (r.finishAtEnd) {
            values.clear();
            finishTween(handle);
            ASSERT_EQ(values.size(), 1u) << r.what;
            EXPECT_EQ(values[0], r.finishValue) << r.what;
            EXPECT_NE(findTween(handle), nullptr) << r.what << ": stays until the next step";
            updateTweens(clock.now() + 16);
            EXPECT_EQ(findTween(handle), nullptr) << r.what;
        }
    }
}

} // namespace
