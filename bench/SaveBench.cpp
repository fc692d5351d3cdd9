// A full play state (60 layers with their records, 2,000 variables, 20 call
// levels, page records, 8 effect blocks) saved to a slot file and loaded
// back (the replayed tags do nothing here), against the plain cost of the
// same archive: zlib level 9, written with write and fsync; read and
// inflated. The files go to the build folder, not to a memory file system.
#include "core/CTolvane.h"
#include "core/CTolvaneServices.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/CSerializer.h"
#include "save/CSaveData.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tolvane;

std::string scenarioText()
{
    std::string text;
    // The 40 labels l0 to l39 cover what fill() writes into the click events, whose labels are "l"
    // plus i % 40; change one count with the other.
    for (int i = 0; i < 40; ++i)
        text += "*l" + std::to_string(i) + "\n[wait time=1]\n";
    return text;
}

class CBenchServices : public CTolvaneServices {
public:
    // The result is a failure flag: true turns down a name other than main.iet, and false means
    // data was filled.
    bool readGameFile(const std::string& name, std::string& data) override
    {
        if (name != "main.iet")
            return true;
        data = scenarioText();
        return false;
    }
};

struct CBenchState {
    CBenchState()
    {
        folder = std::string(TOLVANE_BINARY_DIR) + "/save-bench";
        std::filesystem::create_directories(folder);
        auto* settings = CDynamicVariables::getInstance();
        settings->setString("SaveDataPath", folder);
        // This has to be the name readGameFile() answers to, or the core gets no scenario to start
        // from.
        settings->setString("ini.Boot", "main.iet");
        core = std::make_unique<CTolvane>(nullptr, std::make_shared<CBenchServices>());
        core->initialize(false);
        // The replays cost nothing: what is measured is the save data.
        for (const std::string& tag : core->recordingTags)
            core->tagTable[tag] = [](CScriptBlock&, bool) {};
        fill();
    }
    // Writes the records straight into the core and its save data instead of running tags, so it
    // needs the core already built. It runs once, from the constructor.
    void fill()
    {
        CTolvane& c = *core;
        CSaveData& s = *c.saveData;
        // The multiplier makes the values differ in digits and length: v1 holds "value number
        // 7919" and v1999 "value number 15830081".
        for (int i = 0; i < 2000; ++i)
            c.variables->setString("v" + std::to_string(i), "value number " + std::to_string(i * 7919));
        for (int i = 0; i < 20; ++i)
            c.callStack.push_back(CCaret("main.iet", i));
        c.caret = CCaret("main.iet", 30);
        // Each layer gets three blocks, kept in the order lyc, lyprop, lyevent. For i = 41 the id
        // is layer41, the last block argument is 42, all five lyprop attributes are "533" (41 *
        // 13) and the click label wraps round to l1.
        for (int i = 0; i < 60; ++i) {
            std::string id = "layer" + std::to_string(i);
            CScriptBlock lyc("lyc", "id", id, i + 1);
            lyc.setAttribute("file", "bg/picture" + std::to_string(i) + ".png");
            CScriptBlock prop("lyprop", "id", id, i + 1);
            for (const char* key : {"left", "top", "alpha", "visible", "index"})
                prop.setAttribute(key, std::to_string(i * 13));
            CScriptBlock event("lyevent", "id", id, i + 1);
            event.setAttribute("type", "click");
            event.setAttribute("label", "l" + std::to_string(i % 40));
            s.layerBlocks[id] = {lyc, prop, event};
        }
        for (const char* layer : {"msg", "name"}) {
            for (int i = 0; i < 30; ++i)
                s.pageRecords[layer].push_back(
                    CScriptBlock("print", "data", "text of the page, line " + std::to_string(i), i + 1));
            s.pageFontStacks[layer] = {CFontProperty(), CFontProperty()};
        }
        for (int i = 0; i < 8; ++i)
            s.seBlocks[std::to_string(i)] = CScriptBlock("seplay", "file", "se" + std::to_string(i) + ".ogg", i + 1);
        s.musicPlaying = true;
        s.musicBlock = CScriptBlock("splay", "file", "bgm.ogg", 1);
    }
    // Serializes the current state in memory with the slot's own block size and touches no file,
    // which gives the baselines the same bytes to work on.
    std::shared_ptr<CMemory> archive()
    {
        CSerializer archive(core->saveData->slotBlockSize);
        core->saveData->saveState(archive, false);
        return archive.finish();
    }
    std::string folder;
    std::unique_ptr<CTolvane> core;
};

CBenchState& bench()
{
    // Built on the first call, before that benchmark's timed loop starts, then shared by all four
    // benchmarks until exit. A change one of them makes to the core is therefore seen by the next.
    static CBenchState state;
    return state;
}

void BM_SaveSlot(benchmark::State& state)
{
    CBenchState& b = bench();
    for (auto _ : state)
        b.core->saveData->save(false, false, "slot.dat");
    // Taken after the loop, so this extra serialization is not timed.
    state.counters["archive_bytes"] = b.archive()->getSize();
}

void BM_SaveBaseline(benchmark::State& state)
{
    CBenchState& b = bench();
    std::shared_ptr<CMemory> bytes = b.archive();
    const std::string path = b.folder + "/baseline.dat";
    // compressBound() is the worst case for this input, so compress2() cannot run out of room, and
    // one buffer serves every pass.
    std::vector<uint8_t> out(compressBound(bytes->getSize()));
    for (auto _ : state) {
        // Goes in as the room in the buffer and comes back as the compressed length, which write()
        // then uses; hence it is set anew each pass.
        uLongf size = out.size();
        compress2(out.data(), &size, bytes->getData(), bytes->getSize(), 9);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, out.data(), size));
        ::fsync(fd);
        ::close(fd);
    }
}

void BM_LoadSlot(benchmark::State& state)
{
    CBenchState& b = bench();
    // Writes the slot first, so the benchmark also works when it is run alone through a filter.
    b.core->saveData->save(false, false, "slot.dat");
    for (auto _ : state) {
        if (b.core->saveData->load("slot.dat", false))
            state.SkipWithError("the slot did not load");
    }
}

void BM_LoadBaseline(benchmark::State& state)
{
    CBenchState& b = bench();
    std::shared_ptr<CMemory> bytes = b.archive();
    const std::string path = b.folder + "/baseline.dat";
    {
        // Prepares the compressed file once, outside the timing, which is why there is no fsync
        // here.
        std::vector<uint8_t> out(compressBound(bytes->getSize()));
        uLongf size = out.size();
        compress2(out.data(), &size, bytes->getData(), bytes->getSize(), 9);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, out.data(), size));
        ::close(fd);
    }
    std::vector<uint8_t> file;
    // The zlib stream does not tell its inflated size, so the buffer is sized from the archive
    // itself.
    std::vector<uint8_t> inflated(bytes->getSize());
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        // Seeking to the end yields the file size; pread() takes its own offset of 0, so the moved
        // position does not matter.
        off_t size = ::lseek(fd, 0, SEEK_END);
        file.resize(static_cast<size_t>(size));
        benchmark::DoNotOptimize(::pread(fd, file.data(), file.size(), 0));
        ::close(fd);
        uLongf n = inflated.size();
        uncompress(inflated.data(), &n, file.data(), file.size());
        benchmark::DoNotOptimize(inflated.data());
    }
}

} // namespace

// Benchmarks run in the order registered, so each baseline follows the slot operation it is
// compared with.
BENCHMARK(BM_SaveSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBaseline)->Unit(benchmark::kMillisecond);
