// Reading 10,000 members of a 200 MB pack archive in random order, next to
// reading the same bytes from 10,000 loose files in the same run; then the
// members again with 300 other files in the game folder, which every member
// is first looked for in as a loose file. The data is built in a temporary
// folder at start-up and removed at exit.
#include "foundation/CFile.h"
#include "foundation/CTolvanePackFile.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "foundation/PackRegistry.h"
#include "tools/CPackWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t MEMBERS = 10000;
constexpr uint32_t MEMBER_SIZE = 20000; // 10,000 of them: 200 MB
constexpr uint32_t FOLDERS = 100;

// A game folder stands still while the game runs: measure it so, past the
// moment in which the listing of a folder that just changed is not trusted.
void settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

struct Data {
    fs::path root;
    std::vector<std::string> names; // archive names, in random order
    std::vector<std::string> loose; // the same files on disk, same order
    bool failed = false;

    Data()
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-pack-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            failed = true;
            return;
        }
        root = pattern;
        fs::create_directories(root / "game");
        CPackWriter writer;
        writer.setVersion(9);
        std::mt19937 random(1);
        std::string bytes(MEMBER_SIZE, '\0');
        for (uint32_t i = 0; i < MEMBERS; ++i) {
            const std::string folder = "d" + std::to_string(i % FOLDERS);
            const std::string file = "m" + std::to_string(i) + ".bin";
            for (char& c : bytes)
                c = char(random());
            const fs::path path = root / "loose" / folder / file;
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary).write(bytes.data(), MEMBER_SIZE);
            writer.addFile(folder + "\\" + file, path.string());
            names.push_back(folder + "\\" + file);
            loose.push_back(path.string());
        }
        if (writer.write((root / "game" / "root.pfs").string())) {
            std::fprintf(stderr, "pack bench: %s\n", writer.getError().c_str());
            failed = true;
            return;
        }
        std::vector<size_t> order(MEMBERS);
        for (size_t i = 0; i < MEMBERS; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        std::vector<std::string> n, l;
        for (size_t i : order) {
            n.push_back(names[i]);
            l.push_back(loose[i]);
        }
        names.swap(n);
        loose.swap(l);
        // Start-up: the game folder holds the archive and no loose files.
        setCurrentDirectory((root / "game").string(), CHARSET_UTF8);
        setRootArchivePath("root.pfs");
        settle();
    }
    ~Data()
    {
        if (!root.empty()) {
            std::error_code ignored;
            fs::current_path(fs::temp_directory_path(), ignored);
            fs::remove_all(root, ignored);
        }
    }
};

Data& data()
{
    static Data instance;
    return instance;
}

template <typename File>
void readAll(benchmark::State& state, const std::vector<std::string>& names)
{
    if (data().failed) {
        state.SkipWithError("the bench data could not be built");
        return;
    }
    std::vector<char> buffer(MEMBER_SIZE);
    File file;
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& name : names) {
            if (file.open(name)) {
                state.SkipWithError("a member did not open");
                return;
            }
            bytes += int64_t(file.read(buffer.data(), buffer.size()));
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * int64_t(names.size()));
}

void BM_PackMembersRandomOrder(benchmark::State& state)
{
    readAll<CTolvanePackFile>(state, data().names);
}

void BM_LooseFilesRandomOrder(benchmark::State& state)
{
    readAll<CFile>(state, data().loose);
}

constexpr int OTHER_FILES = 300;

void BM_PackMembersRandomOrder_300OtherFiles(benchmark::State& state)
{
    static const bool added = [] {
        for (int i = 0; i < OTHER_FILES; ++i)
            std::ofstream(data().root / "game" / ("other" + std::to_string(i) + ".png")) << i;
        settle();
        return true;
    }();
    benchmark::DoNotOptimize(added);
    readAll<CTolvanePackFile>(state, data().names);
}

} // namespace

BENCHMARK(BM_PackMembersRandomOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LooseFilesRandomOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackMembersRandomOrder_300OtherFiles)->Unit(benchmark::kMillisecond);
// The peer again, in the same run as the crowded folder.
BENCHMARK(BM_LooseFilesRandomOrder)->Name("BM_LooseFilesRandomOrder_again")->Unit(benchmark::kMillisecond);
