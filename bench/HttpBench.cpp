// Downloads from Python's ThreadingHTTPServer (python3 -m http.server) on
// 127.0.0.1: 50 files of 1 MB fetched by our HTTP client, polled back to
// back, into memory and into files, against one curl process over the same
// URLs in the same run (counter "ratio": ours / curl, the best wall times
// of each; "mean_ratio" of the means); the
// downloads go to /dev/null, as curl's do. A 200 MB
// download reports the most bytes of received buffers it held at once.
#include "net/CHttpSocket.h"
#include "tests/net/PythonServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program; curlSeconds passes it on so that curl inherits our
// environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

constexpr int FILES = 50;
constexpr size_t FILE_SIZE = 1000000;

struct Site {
    Site()
    {
        // The process id keeps two runs at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("tolvane_http_bench_" + std::to_string(getpid()));
        fs::create_directories(folder / "out");
        std::string data(FILE_SIZE, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7 % 251);
        std::ofstream(folder / "one.bin", std::ios::binary) << data;
        std::ofstream big(folder / "big.bin", std::ios::binary);
        for (int i = 0; i < 200; ++i)
            big << data;
        // Closed before the server starts, so that all 200,000,000 bytes have left the stream's
        // buffer when the file is first served.
        big.close();
        // The final "0" lets the system choose a free port, which port() reports afterwards; -u
        // keeps Python from holding back its output.
        server = std::make_unique<nettest::PythonServer>(std::vector<std::string>{
            "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder.string(), "0"},
            true);
    }
    ~Site()
    {
        // The server goes first because it serves from the folder removed below. The error_code
        // overload keeps a failed removal from throwing out of the destructor.
        server.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The query makes 50 different URLs out of one file; http.server ignores it when it looks up
    // the path.
    std::string path(int i) const { return "/one.bin?n=" + std::to_string(i); }

    fs::path folder;
    std::unique_ptr<nettest::PythonServer> server;
};

Site& site()
{
    static Site s;
    return s;
}

// One request polled without pause until it ends; the body's size.
uint64_t fetch(const std::string& path, const std::string& download, uint64_t* mostHeld = nullptr)
{
    CHttpSocket socket("127.0.0.1", site().server->port());
    socket.setNonBlocking();
    if (!download.empty())
        socket.setDownloadFile(download);
    // These calls return true on failure. fetch then gives 0, which the callers notice because
    // they compare the size with the one they expect.
    if (socket.sendGet(path))
        return 0;
    for (;;) {
        // The request has to be sent completely before a response is read, and connectAndSend may
        // need several turns on a non-blocking socket.
        if (socket.getPendingSendSize() != 0) {
            if (socket.connectAndSend())
                return 0;
            continue;
        }
        std::unique_ptr<char[]> body;
        uint32_t length = 0;
        if (socket.receiveResponse(body, length))
            return 0;
        // Sampled after each receive; as the caller's variable outlives the call, the maximum runs
        // on over all iterations.
        if (mostHeld)
            *mostHeld = std::max(*mostHeld, socket.getHeldBufferBytes());
        // Neither a body nor a length means the response is still incomplete, so the loop polls
        // again.
        if (body || length != 0)
            return length;
    }
}

double curlSeconds()
{
    std::vector<std::string> args = {"/usr/bin/curl", "-s"};
    for (int i = 0; i < FILES; ++i) {
        // curl applies one -o to one URL, so the pair is repeated for each of them.
        args.push_back("-o");
        args.push_back("/dev/null");
        args.push_back(site().server->url(site().path(i)));
    }
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete by now: a later push_back
    // could move them. posix_spawn also needs the closing null.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // A failed spawn gives 0 seconds, which makes bestCurl 0 and the ratio 0 instead of a division
    // by zero.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void downloads(benchmark::State& state, bool toFile)
{
    // This first use of site() also writes the files and starts the server, ahead of the clock.
    if (site().server->port() == 0) {
        state.SkipWithError("the server did not start");
        return;
    }
    // The machine is shared: the fastest run of each side says the most.
    double ours = 0, curl = 0, bestOurs = 1e9, bestCurl = 1e9;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        uint64_t bytes = 0;
        for (int i = 0; i < FILES; ++i)
            bytes += fetch(site().path(i), toFile ? std::string("/dev/null") : "");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // 50 files of 1,000,000 bytes must add up to 50,000,000; one failed fetch contributes 0
        // and shows here.
        if (bytes != FILES * FILE_SIZE) {
            state.SkipWithError("a download failed");
            return;
        }
        // Only our own seconds are reported as the iteration's time. The curl run below happens in
        // the same iteration, so both sides meet a similar load, but it stays out of the figure.
        state.SetIterationTime(seconds);
        ours += seconds;
        bestOurs = std::min(bestOurs, seconds);
        double theirs = curlSeconds();
        curl += theirs;
        bestCurl = std::min(bestCurl, theirs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FILES * int64_t(FILE_SIZE));
    state.counters["curl_ms"] = curl * 1000 / double(state.iterations());
    state.counters["best_ms"] = bestOurs * 1000;
    state.counters["best_curl_ms"] = bestCurl * 1000;
    state.counters["ratio"] = bestCurl > 0 ? bestOurs / bestCurl : 0;
    state.counters["mean_ratio"] = curl > 0 ? ours / curl : 0;
}

void BM_FiftyDownloadsToMemory(benchmark::State& state)
{
    downloads(state, false);
}
// The four seconds are counted in manual time, that is our downloads alone, so the wall clock runs
// longer by curl's share.
BENCHMARK(BM_FiftyDownloadsToMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4);

void BM_FiftyDownloadsToFiles(benchmark::State& state)
{
    downloads(state, true);
}
BENCHMARK(BM_FiftyDownloadsToFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(4);

void BM_TwoHundredMegabyteDownload(benchmark::State& state)
{
    uint64_t mostHeld = 0;
    for (auto _ : state) {
        // Unlike the 50 small downloads, this one is written to a real file.
        uint64_t size = fetch("/big.bin", (site().folder / "out" / "big.bin").string(), &mostHeld);
        if (size != 200 * FILE_SIZE) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 200 * int64_t(FILE_SIZE));
    state.counters["most_held_bytes"] = double(mostHeld);
}
BENCHMARK(BM_TwoHundredMegabyteDownload)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
