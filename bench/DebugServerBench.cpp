// Requests per second of the debug server for a 1 KB file and for "/var"
// with 200 variables, our server polled back to back on this thread against
// Python's ThreadingHTTPServer (bench/threading_file_server.py: the
// standard file handler, a listen queue of 128) serving the same bytes,
// both under `ab -n 20000 -c 32` on 127.0.0.1, one run each. The last
// benchmark reports the ratios (ours / Python's).
#include "core/CDebugActorFactory.h"
#include "core/CTolvane.h"
#include "core/script/CTolvaneVariables.h"
#include "net/CServerSocket.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/net/PythonServer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

constexpr int REQUESTS = 20000;
constexpr int CONCURRENCY = 32;

struct Setup {
    fs::path folder = fs::temp_directory_path() / ("tolvane_debug_bench_" + std::to_string(getpid()));
    std::unique_ptr<CTolvane> core;
    std::unique_ptr<CServerSocket> ours;
    std::unique_ptr<nettest::PythonServer> python;
    std::map<std::string, double> results;

    Setup()
    {
        fs::create_directories(folder);
        std::string file(1000, 'x');
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<char>('a' + i % 26);
        std::ofstream(folder / "one.html", std::ios::binary) << file;
        core = std::make_unique<CTolvane>(nullptr);
        for (int i = 0; i < 200; ++i)
            core->variables->setString("f.value" + std::to_string(i), "text of variable " + std::to_string(i));
        ours = std::make_unique<CServerSocket>(std::make_shared<CDebugActorFactory>(core.get(), folder.string()), 0);
        ours->poll();
        // Python serves the very bytes ours answers for /var.
        std::ofstream(folder / "var", std::ios::binary) << fetchOursOnce("/var");
        python = std::make_unique<nettest::PythonServer>(
            std::vector<std::string>{TOLVANE_SOURCE_DIR "/bench/threading_file_server.py", folder.string()}, true);
    }
    ~Setup()
    {
        python.reset();
        ours.reset();
        core.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string fetchOursOnce(const std::string& path)
    {
        testproc::ChildProcess curl({"/usr/bin/curl", "-s", url(ours->getListeningPort(), path)}, true);
        while (!curl.finished())
            ours->poll();
        return curl.output();
    }

    static std::string url(int port, const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // ab's requests per second and failed requests; the server is polled
    // back to back while it runs when it is ours. 0 when ab gave no figure.
    double run(bool oursToo, const std::string& path, std::string& report, int& failedCount)
    {
        int port = oursToo ? ours->getListeningPort() : python->port();
        // -r: a dropped connection is counted as failed, and ab goes on.
        testproc::ChildProcess ab({"/usr/bin/ab", "-q", "-r", "-s", "10", "-n", std::to_string(REQUESTS), "-c",
                                   std::to_string(CONCURRENCY), url(port, path)},
                                  true);
        if (oursToo) {
            while (!ab.finished())
                ours->poll();
        } else {
            // Python's threads get the cores this one would spin on.
            ab.wait(std::chrono::minutes(10));
        }
        report = ab.output();
        size_t failed = report.find("Failed requests:");
        failedCount = failed == std::string::npos ? -1 : std::atoi(report.c_str() + failed + 16);
        size_t at = report.find("Requests per second:");
        return at == std::string::npos ? 0 : std::atof(report.c_str() + at + 20);
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void measure(benchmark::State& state, bool ours, const std::string& path, const std::string& key)
{
    Setup& s = setup();
    double rps = 0;
    int failed = 0;
    std::string report;
    for (auto _ : state)
        rps = s.run(ours, path, report, failed);
    if (rps == 0)
        state.SkipWithError(("ab failed: " + report).c_str());
    s.results[key] = rps;
    state.counters["requests_per_second"] = rps;
    state.counters["failed"] = failed;
}

void BM_OursFile(benchmark::State& state)
{
    measure(state, true, "/one.html", "ours_file");
}
void BM_PythonFile(benchmark::State& state)
{
    measure(state, false, "/one.html", "python_file");
}
void BM_OursVar(benchmark::State& state)
{
    measure(state, true, "/var", "ours_var");
}
void BM_PythonVar(benchmark::State& state)
{
    measure(state, false, "/var", "python_var");
}
void BM_Ratios(benchmark::State& state)
{
    for (auto _ : state) {
    }
    std::map<std::string, double>& r = setup().results;
    auto ratio = [&](const char* a, const char* b) { return r[b] > 0 ? r[a] / r[b] : 0; };
    state.counters["file_ratio"] = ratio("ours_file", "python_file");
    state.counters["var_ratio"] = ratio("ours_var", "python_var");
}

} // namespace

BENCHMARK(BM_OursFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursVar)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonVar)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ratios)->Iterations(1);
