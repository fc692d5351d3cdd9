// Tokenizing a synthetic 5 MB scenario: labels, comments, tags with quoted
// and plain attributes, line tags and message text with click waits, in each
// engine charset.
#include "bench/SyntheticScenario.h"
#include "core/CScriptParser.h"
#include "foundation/EngineCharset.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using namespace tolvane;

class Counter : public CScriptParser {
public:
    size_t events = 0;

protected:
    void onClickWaitChar(char) override { ++events; }
    void onLineTag(char, std::string&, std::vector<std::string>&) override { ++events; }
    void onTag(char, char, std::string&, AttributeMap&) override { ++events; }
    void onText(std::string&) override { ++events; }
};

void BM_Tokenize(benchmark::State& state)
{
    int charset = static_cast<int>(state.range(0));
    const std::string text = bench::makeScenario(charset, 5u << 20);
    size_t events = 0;
    for (auto _ : state) {
        Counter parser;
        parser.setCharset(charset);
        parser.setSource(text);
        parser.parse();
        events = parser.events;
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["events"] = static_cast<double>(events);
}

BENCHMARK(BM_Tokenize)
    ->ArgName("charset")
    ->Arg(CHARSET_SHIFT_JIS)
    ->Arg(CHARSET_EUC_JP)
    ->Arg(CHARSET_UTF8)
    ->Unit(benchmark::kMillisecond);

} // namespace
