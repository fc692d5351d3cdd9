// CPU-bound Lua scripts under Debian's stock lua5.1 and under the
// interpreter over our Lua library (with the halt extension), run in turns
// within each iteration so that both meet the same machine load. A third
// run of ours has a halt set on a line that never runs.
//
// Time is the CPU time (user + system) of our interpreter's run; the
// counters give each interpreter's best CPU seconds over the iterations
// (the least disturbed by other load) and ours against the stock one
// ("ours_vs_stock" 1.00 = the same speed). With LUA_BENCH_BASELINE naming
// another interpreter (say one built without our changes), it runs too.
// On a busy machine, pin the run to one CPU (taskset -c N): the children
// inherit it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each script's line 2 belongs to a function no one calls: the halt target.
struct Script {
    const char* name;
    const char* body;
};

const char* PROLOGUE = "local function never()\n"
                       "  return 0\n"
                       "end\n"
                       "if arg[1] == 'halt' then assert(debug.sethalt('@' .. arg[0], 2)) end\n";

const Script SCRIPTS[] = {
    {"calls", "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
              "print(fib(31))\n"},
    {"loops", "local n, count = 400000, 0\n"
              "for round = 1, 8 do\n"
              "  local sieve = {}\n"
              "  for i = 2, n do sieve[i] = true end\n"
              "  for i = 2, n do\n"
              "    if sieve[i] then count = count + 1 for j = i * i, n, i do sieve[j] = false end end\n"
              "  end\n"
              "end\n"
              "print(count)\n"},
    {"tables", "local t, sum = {}, 0\n"
               "for i = 1, 200000 do t['k' .. (i % 5000)] = i end\n"
               "for round = 1, 200 do for k, v in pairs(t) do sum = sum + v % 7 end end\n"
               "print(sum)\n"},
    {"objects", "local Point = {} Point.__index = Point\n"
                "function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end\n"
                "function Point:add(o) return Point.new(self.x + o.x, self.y + o.y) end\n"
                "local p = Point.new(0, 0)\n"
                "for i = 1, 1000000 do p = p:add(Point.new(1, i % 3)) end\n"
                "print(p.x, p.y)\n"},
    {"sort", "math.randomseed(7) local t = {}\n"
             "for i = 1, 200000 do t[i] = math.random(1000000) end\n"
             "table.sort(t, function(a, b) return a > b end)\n"
             "print(t[1])\n"},
};

fs::path scriptDir()
{
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tolvane-lua-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        for (const Script& s : SCRIPTS)
            std::ofstream(d / (std::string(s.name) + ".lua")) << PROLOGUE << s.body;
        std::atexit([] { fs::remove_all(dir); });
        return d;
    }();
    return dir;
}

// CPU seconds of one run of the interpreter over the script, or -1.
double runInterpreter(const char* interpreter, const fs::path& script, bool halt)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::string path = script.string();
        if (halt)
            execl(interpreter, "lua5.1", path.c_str(), "halt", static_cast<char*>(nullptr));
        else
            execl(interpreter, "lua5.1", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void interpreters(benchmark::State& state, const Script& script)
{
    fs::path path = scriptDir() / (std::string(script.name) + ".lua");
    const char* baseline = std::getenv("LUA_BENCH_BASELINE");
    double stock = 1e9, ours = 1e9, halted = 1e9, base = 1e9;
    int turn = 0;
    for (auto _ : state) {
        // the order turns each iteration: no interpreter always runs first
        double times[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            int which = (turn + k) % 4;
            if (which == 0)
                times[0] = runInterpreter(STOCK_LUA, path, false);
            else if (which == 1)
                times[1] = runInterpreter(OUR_LUA, path, false);
            else if (which == 2)
                times[2] = runInterpreter(OUR_LUA, path, true);
            else if (baseline)
                times[3] = runInterpreter(baseline, path, false);
        }
        ++turn;
        if (times[0] < 0 || times[1] < 0 || times[2] < 0 || times[3] < 0) {
            state.SkipWithError("an interpreter failed");
            return;
        }
        stock = std::min(stock, times[0]);
        ours = std::min(ours, times[1]);
        halted = std::min(halted, times[2]);
        base = std::min(base, times[3]);
        state.SetIterationTime(times[1]);
    }
    state.counters["stock_s"] = stock;
    state.counters["ours_s"] = ours;
    state.counters["ours_halt_elsewhere_s"] = halted;
    state.counters["ours_vs_stock"] = ours / stock;
    state.counters["halt_elsewhere_vs_stock"] = halted / stock;
    if (baseline) {
        state.counters["baseline_s"] = base;
        state.counters["baseline_vs_stock"] = base / stock;
    }
}

int registerAll()
{
    for (const Script& s : SCRIPTS) {
        benchmark::RegisterBenchmark((std::string("LuaInterpreters/") + s.name).c_str(),
                                     [&s](benchmark::State& state) { interpreters(state, s); })
            ->UseManualTime()
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int registered = registerAll();

} // namespace
