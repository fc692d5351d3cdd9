// The runner over 100,001 blocks in one frame: a var, an if and a jump per
// pass of a loop, in command-skip mode, with the trace off (debug level 0)
// and on (debug level 3, its lines taken by a sink instead of the console).
#include "core/CTolvane.h"
#include "core/CTolvaneServices.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CDynamicVariables.h"
#include "platform/DebugConsole.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace tolvane;

constexpr int32_t PASSES = 33334;
// A var, an if and a jump a pass; the last pass's false if ends the file.
constexpr int64_t BLOCKS = int64_t{PASSES} * 3 - 1;

// Serves the one scenario from memory.
class CBenchServices : public CTolvaneServices {
public:
    bool readGameFile(const std::string& name, std::string& data) override
    {
        if (name != "bench.iet")
            return true;
        data = "*top\n"
               "[var name=i data=\"$i + 1\"]\n"
               "[if estimate=\"$i < " +
               std::to_string(PASSES) +
               "\"]\n"
               "[jump label=top]\n"
               "[/if]\n";
        return false;
    }
};

void BM_RunVarIfJump(benchmark::State& state)
{
    const int32_t level = static_cast<int32_t>(state.range(0));
    CDynamicVariables::getInstance()->setValue("ini.Boot", std::string("bench.iet"));
    size_t traced = 0;
    setDebugConsoleSink([&traced](std::string_view text) { traced += text.size(); });
    {
        CTolvane core(nullptr, std::make_shared<CBenchServices>());
        if (core.initialize(false)) {
            state.SkipWithError("the scenario did not load");
            return;
        }
        core.debugMode = 1;
        core.debugLevel = level;
        core.setCommandSkip(true, true);
        core.skipUnread = true;
        uint32_t now = 1;
        for (auto _ : state) {
            state.PauseTiming();
            core.variables->setInt("i", 0);
            core.jump(CScenarioFile("bench.iet"), CScenarioLabel("top"));
            state.ResumeTiming();
            // The whole loop in one frame, then the end of the file.
            core.update(++now);
        }
        if (core.variables->getInt("i") != PASSES || core.caret.status != CTolvane::STATUS_EXIT)
            state.SkipWithError("the loop did not run to its end");
    }
    setDebugConsoleSink(nullptr);
    CDynamicVariables::destroyInstance();
    state.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * BLOCKS),
                           benchmark::Counter::kIsRate);
    state.counters["trace bytes/pass"] =
        benchmark::Counter(static_cast<double>(traced) / static_cast<double>(state.iterations() * PASSES));
}

BENCHMARK(BM_RunVarIfJump)->ArgName("debuglevel")->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
