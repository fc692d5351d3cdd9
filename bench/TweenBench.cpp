// 10,000 active tweens stepped once per frame. Every allocation of the
// process is counted: a steady frame must make none.
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"

#include "bench/CountingAllocator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

using namespace tolvane;

namespace {

void tenThousandTweens(benchmark::State& state)
{
    std::vector<float> values(10000);
    for (int i = 0; i < 10000; ++i) {
        auto* tween = new TTween<float>([&values, i](float v) { values[i] = v; }, 0, 100, 1000, 0);
        tween->ease = i % 31;
        tween->loopCount = -1;
        tween->yoyoCount = i % 2 ? -1 : 0;
        registerTween(tween);
    }
    uint32_t now = 1000;
    updateTweens(now); // first step: start times
    long before = allocations.load();
    long frames = 0;
    for (auto _ : state) {
        now += 16;
        updateTweens(now);
        ++frames;
        benchmark::DoNotOptimize(values.data());
    }
    long made = allocations.load() - before;
    state.counters["allocations_per_frame"] = frames ? static_cast<double>(made) / frames : 0;
    state.counters["allocations"] = static_cast<double>(made);
    clearTweens();
}

} // namespace

BENCHMARK(tenThousandTweens)->Unit(benchmark::kMicrosecond);
