// Parsing a synthetic 5 MB scenario (labels, comments, tags, message text
// with click waits, ifs with else branches and loops) into blocks, in each
// engine charset; and a 30 MB one in Shift_JIS, with the heap bytes the
// result holds per byte of text and the process's peak resident size.
#include "bench/SyntheticScenario.h"
#include "core/script/CTolvaneParser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <malloc.h>
#include <sys/resource.h>

namespace {

using namespace tolvane;

void BM_Parse(benchmark::State& state)
{
    bench::readScenario<CTolvaneParser>(state, true, "blocks", [](CTolvaneParser& parser) {
        if (!parser.getMessages().empty())
            std::abort();
        return parser.getBlocks().size();
    });
}

BENCHMARK(BM_Parse)->Apply(bench::eachCharset);

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_Parse30MB(benchmark::State& state)
{
    const std::string text = bench::makeScenario(CHARSET_SHIFT_JIS, 30u << 20, true);
    // The settings the engine reads once, outside the timing.
    auto settings = CTolvaneParser::loadTagSettings();
    double held = 0, blocks = 0;
    for (auto _ : state) {
        auto parser = std::make_unique<CTolvaneParser>(settings);
        parser->setCharset(CHARSET_SHIFT_JIS);
        parser->setSource(text);
        const size_t before = heapInUse();
        parser->parse();
        state.PauseTiming();
        held = double(heapInUse() - before) / double(text.size());
        blocks = double(parser->getBlocks().size());
        state.ResumeTiming();
        // Freeing the result is part of the cost of a parse.
        parser.reset();
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["blocks"] = blocks;
    state.counters["held_per_text_byte"] = held;
    state.counters["peak_rss_per_text_byte"] = double(usage.ru_maxrss) * 1024.0 / double(text.size());
}

BENCHMARK(BM_Parse30MB)->Unit(benchmark::kMillisecond);

} // namespace
