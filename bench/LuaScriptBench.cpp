// CPU-bound Lua scripts (calls, loops, strings, tables) run by our Lua build
// (its stand-alone interpreter) and by Debian's stock lua5.1, each as a
// process over the same script in the same run. The time is the child's CPU
// time (user and system), so other load on the machine counts as little as
// it can.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* const FIB = "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
                        "assert(fib(30) == 832040)";
const char* const LOOPS = "local s = 0\n"
                          "for i = 1, 30000000 do s = s + i % 7 * 2 - 1 end\n"
                          "local j, t = 0, 0\n"
                          "while j < 10000000 do j = j + 1; if j % 3 == 0 then t = t + j end end\n"
                          "assert(s > 0 and t > 0)";
const char* const STRINGS = "local parts, n = {}, 0\n"
                            "for i = 1, 300000 do\n"
                            "  local s = 'item' .. i .. ':' .. (i * 3)\n"
                            "  local a, b = s:match('item(%d+):(%d+)')\n"
                            "  n = n + #s + tonumber(a) % 5 + #string.format('%5d', b % 1000)\n"
                            "  if i % 100 == 0 then parts[#parts + 1] = s:upper():sub(2, 6) end\n"
                            "end\n"
                            "local all = table.concat(parts, ',')\n"
                            "assert(n > 0 and #all > 0 and all:find('TEM', 1, true))";
const char* const TABLES = "local t = {}\n"
                           "for i = 1, 1000000 do t[i] = i * 2 end\n"
                           "local h, sum = {}, 0\n"
                           "for i = 1, 300000 do h['k' .. (i % 5000)] = (h['k' .. (i % 5000)] or 0) + i end\n"
                           "for k, v in pairs(h) do sum = sum + v end\n"
                           "for i = 1, #t do sum = sum + t[i] end\n"
                           "local objects = {}\n"
                           "for i = 1, 300000 do objects[i] = {x = i, y = -i, name = 'o'} end\n"
                           "table.sort(objects, function(a, b) return a.y < b.y end)\n"
                           "assert(sum > 0 and objects[1].x == 300000)";

// Runs interpreter -e script and returns the child's CPU seconds; negative
// when it did not run or failed.
double runScript(const char* interpreter, const char* script)
{
    const char* argv[] = {interpreter, "-e", script, nullptr};
    pid_t pid;
    if (::posix_spawn(&pid, interpreter, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const char* const OURS = TOLVANE_LUA_INTERPRETER;
const char* const DEBIAN = "/usr/bin/lua5.1";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each iteration runs the script under both interpreters, one right after
// the other, so both see the same load; the iteration's time is ours. The
// counters give both medians and the median of the ratios ours / Debian's.
void runPaired(benchmark::State& state, const char* script)
{
    if (::access(OURS, X_OK) != 0 || ::access(DEBIAN, X_OK) != 0) {
        state.SkipWithError("an interpreter is not there (is lua5.1 installed?)");
        return;
    }
    std::vector<double> ours, debian, ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double a, b;
        // Which runs first alternates, so that neither gains from a warm cache.
        if (oursFirst) {
            a = runScript(OURS, script);
            b = runScript(DEBIAN, script);
        } else {
            b = runScript(DEBIAN, script);
            a = runScript(OURS, script);
        }
        oursFirst = !oursFirst;
        if (a <= 0 || b <= 0) {
            state.SkipWithError("the script failed");
            return;
        }
        state.SetIterationTime(a);
        ours.push_back(a);
        debian.push_back(b);
        ratios.push_back(a / b);
    }
    state.counters["tolvane_ms"] = median(ours) * 1e3;
    state.counters["debian_ms"] = median(debian) * 1e3;
    state.counters["ratio"] = median(ratios);
}

#define LUA_SCRIPT(name, script)                                                                   \
    void BM_##name(benchmark::State& state) { runPaired(state, script); }                          \
    BENCHMARK(BM_##name)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

LUA_SCRIPT(Fib, FIB)
LUA_SCRIPT(Loops, LOOPS)
LUA_SCRIPT(Strings, STRINGS)
LUA_SCRIPT(Tables, TABLES)

} // namespace
