// Tokenizing a synthetic 5 MB scenario: labels, comments, tags with quoted
// and plain attributes, line tags and message text with click waits, in each
// engine charset.
#include "bench/SyntheticScenario.h"
#include "core/script/CScriptParser.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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
    bench::readScenario<Counter>(state, false, "events", [](const Counter& c) { return c.events; });
}

BENCHMARK(BM_Tokenize)->Apply(bench::eachCharset);

} // namespace
