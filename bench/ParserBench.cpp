// Parsing a synthetic 5 MB scenario (labels, comments, tags, message text
// with click waits, ifs with else branches and loops) into blocks, in each
// engine charset.
#include "bench/SyntheticScenario.h"
#include "core/script/CTolvaneParser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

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

} // namespace
