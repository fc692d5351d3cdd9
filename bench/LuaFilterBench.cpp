// 10,000 tags through the core's dispatcher, with and without the Lua tag
// filter, and with the tag trace on, with and without the Lua log filter.
// The counter "per_tag" is the time one tag takes.

#include "core/CTolvane.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/CScriptBlock.h"
#include "lua/CLua.h"
#include "platform/DebugConsole.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace tolvane;

constexpr int TAGS = 10000;

class CBenchServices : public CTolvaneServices {
public:
    bool readGameFile(const std::string& name, std::string& data) override
    {
        if (name != "main.iet")
            return true;
        data = "[wait time=1]\n";
        return false;
    }
};

enum Filters { NONE = 0, TAG_FILTER = 1, LOG_FILTER = 2 };

void dispatchTags(benchmark::State& state, int filters, bool trace)
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setValue("ini.Boot", std::string("main.iet"));
    settings->setValue("ini.DebugMode", int32_t(trace ? 1 : 0));
    settings->setValue("ini.DebugLevel", int32_t(trace ? 3 : 0));
    // The trace lines are made and filtered, then dropped.
    setDebugConsoleSink([](std::string_view) {});
    {
        CTolvane core(nullptr, std::make_shared<CBenchServices>());
        core.initialize(false);
        core.lua->doString("function install(engine, args)\n"
                           "  if args.tag == '1' then\n"
                           "    engine:setTagFilter({statusbar = function(engine, attributes) return 0 end})\n"
                           "  end\n"
                           "  if args.log == '1' then\n"
                           "    engine:setLogFilter(function(engine, text) return 0 end)\n"
                           "  end\n"
                           "end");
        core.lua->callFunction("install", {{"tag", (filters & TAG_FILTER) ? "1" : "0"},
                                           {"log", (filters & LOG_FILTER) ? "1" : "0"}});
        // A built-in tag that does nothing, from a scenario line, so that
        // the tag filter is asked.
        const CScriptBlock block("statusbar", "text", "status", 12);
        for (auto _ : state) {
            for (int i = 0; i < TAGS; ++i)
                core.executeTag(false, block);
        }
        state.counters["per_tag"] =
            benchmark::Counter(double(state.iterations()) * TAGS, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    setDebugConsoleSink(nullptr);
    CDynamicVariables::destroyInstance();
}

void BM_Tags(benchmark::State& state)
{
    dispatchTags(state, NONE, false);
}
void BM_TagsTagFilter(benchmark::State& state)
{
    dispatchTags(state, TAG_FILTER, false);
}
void BM_TracedTags(benchmark::State& state)
{
    dispatchTags(state, NONE, true);
}
void BM_TracedTagsLogFilter(benchmark::State& state)
{
    dispatchTags(state, LOG_FILTER, true);
}
void BM_TracedTagsBothFilters(benchmark::State& state)
{
    dispatchTags(state, TAG_FILTER | LOG_FILTER, true);
}

BENCHMARK(BM_Tags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagsTagFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracedTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracedTagsLogFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracedTagsBothFilters)->Unit(benchmark::kMillisecond);

} // namespace
