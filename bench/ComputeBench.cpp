// Evaluating 1,000,000 expressions of the shape "a + b * 2 == c" on a store
// that holds 100 variables (and one open scope, as inside a macro).
#include "core/script/CTolvaneVariables.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

constexpr int VARIABLES = 100;
constexpr int EXPRESSIONS = 1000000;

void fill(CTolvaneVariables& store)
{
    store.addSingleQuote();
    for (int i = 0; i < VARIABLES; ++i)
        store.setInt("f.var" + std::to_string(i), i);
    store.pushScope()->setString("storage", "bg");
}

// Distinct expressions over the variables; the evaluations cycle through them.
std::vector<std::string> makeExpressions()
{
    std::vector<std::string> out;
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % VARIABLES; };
    for (int i = 0; i < 1000; ++i)
        out.push_back("f.var" + std::to_string(next()) + " + f.var" + std::to_string(next()) + " * 2 == f.var" +
                      std::to_string(next()));
    return out;
}

void BM_EvaluateMillion(benchmark::State& state)
{
    CTolvaneVariables store;
    fill(store);
    const std::vector<std::string> expressions = makeExpressions();
    size_t trues = 0;
    for (auto _ : state) {
        trues = 0;
        for (int i = 0; i < EXPRESSIONS; ++i)
            trues += store.evaluate(expressions[static_cast<size_t>(i) % expressions.size()]) == "1";
        benchmark::DoNotOptimize(trues);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * EXPRESSIONS);
    state.counters["true"] = static_cast<double>(trues);
}

BENCHMARK(BM_EvaluateMillion)->Unit(benchmark::kMillisecond);

} // namespace
