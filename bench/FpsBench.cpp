// The frame pacer on the real clock: the period between frame starts over
// 600 frames (mean and spread) and the draws it skipped. The argument is
// the frame's own work: 0 none, 1 a steady 4 ms with a 30 ms frame every
// hundredth frame.
#include "platform/IClock.h"
#include "shell/CFps.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

void busy(std::chrono::microseconds d)
{
    auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
    }
}

void BM_FpsPeriod(benchmark::State& state)
{
    constexpr int FRAMES = 600;
    const bool work = state.range(0) != 0;
    std::vector<double> periods;
    int skipped = 0;
    for (auto _ : state) {
        periods.clear();
        skipped = 0;
        CFps fps;
        fps.wait();
        auto last = std::chrono::steady_clock::now();
        for (int frame = 1; frame <= FRAMES; ++frame) {
            if (work)
                busy(std::chrono::microseconds(frame % 100 == 0 ? 30000 : 4000));
            fps.wait();
            auto now = std::chrono::steady_clock::now();
            periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            if (fps.skipDraw)
                ++skipped;
        }
    }
    double sum = 0;
    for (double p : periods)
        sum += p;
    double mean = sum / static_cast<double>(periods.size());
    double squares = 0;
    for (double p : periods)
        squares += (p - mean) * (p - mean);
    state.counters["period_ms"] = mean;
    state.counters["spread_ms"] = std::sqrt(squares / static_cast<double>(periods.size()));
    state.counters["fps"] = 1000.0 / mean;
    state.counters["skipped_draws"] = skipped;
}

BENCHMARK(BM_FpsPeriod)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
