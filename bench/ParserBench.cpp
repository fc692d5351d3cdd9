// Parsing a synthetic 5 MB scenario (labels, comments, tags, message text
// with click waits, ifs with else branches and loops) into blocks, in each
// engine charset.
#include "bench/SyntheticScenario.h"
#include "core/CTolvaneParser.h"
#include "foundation/EngineCharset.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace tolvane;

void BM_Parse(benchmark::State& state)
{
    const int charset = static_cast<int>(state.range(0));
    const std::string text = bench::makeScenario(charset, 5u << 20, true);
    size_t blocks = 0;
    for (auto _ : state) {
        CTolvaneParser parser;
        parser.setCharset(charset);
        parser.setSource(text);
        parser.parse();
        if (!parser.getMessages().empty())
            std::abort();
        blocks = parser.getBlocks().size();
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["blocks"] = static_cast<double>(blocks);
}

BENCHMARK(BM_Parse)
    ->ArgName("charset")
    ->Arg(CHARSET_SHIFT_JIS)
    ->Arg(CHARSET_EUC_JP)
    ->Arg(CHARSET_UTF8)
    ->Unit(benchmark::kMillisecond);

} // namespace
