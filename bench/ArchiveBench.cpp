// Writing and reading an archive of many small objects, keyed and
// sequential: the shape of a large save or index.
#include "foundation/CSerializer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

constexpr uint32_t OBJECTS = 100000;

// One record of the archive. The keys 2, 3 and 4 must agree between save() and load(); key 1 is
// used outside the records for their count.
struct Small : ISerializable {
    int32_t line = 0;
    std::string name;
    uint8_t flag = 0;

    void save(CSerializer& ar) const override
    {
        ar.writeInt32(line, 2);
        ar.writeString(name, 3);
        ar.writeByte(flag, 4);
    }
    void load(CSerializer& ar) override
    {
        ar.readInt32(line, 2);
        ar.readString(name, 3);
        ar.readByte(flag, 4);
    }
};

const std::vector<Small>& objects()
{
    static const std::vector<Small> all = [] {
        std::vector<Small> v(OBJECTS);
        for (uint32_t i = 0; i < OBJECTS; ++i) {
            v[i].line = int32_t(i);
            // The names repeat after "tag999", so each occurs 100 times; the flag keeps the low
            // eight bits, so record 300 has 44.
            v[i].name = "tag" + std::to_string(i % 1000);
            v[i].flag = uint8_t(i);
        }
        return v;
    }();
    return all;
}

std::shared_ptr<CMemory> writeAll(bool sequential)
{
    CSerializer ar;
    ar.setSequential(sequential);
    ar.writeInt32(OBJECTS, 1);
    for (const Small& object : objects())
        ar.writeObject(object);
    return ar.finish();
}

// The mode must be the one the archive was written with, as it is set on the reader here and not
// taken from the data.
void readAll(const std::shared_ptr<CMemory>& memory, bool sequential, std::vector<Small>& out)
{
    CSerializer ar;
    ar.load(memory);
    ar.setSequential(sequential);
    uint32_t count = 0;
    ar.readInt32(count, 1);
    out.clear();
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Small object;
        // True means failure. The early end leaves out shorter than count, which BM_ArchiveRead
        // notices by its size check.
        if (ar.readObject(object))
            break;
        out.push_back(std::move(object));
    }
}

void BM_ArchiveWrite(benchmark::State& state)
{
    const bool sequential = state.range(0) != 0;
    // Builds the shared records before the loop, so that the first timed pass does not pay for
    // them.
    objects();
    uint64_t bytes = 0;
    for (auto _ : state) {
        auto memory = writeAll(sequential);
        bytes += memory->getSize();
        benchmark::DoNotOptimize(memory);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * OBJECTS);
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["archive_bytes"] = double(bytes) / double(state.iterations());
}

void BM_ArchiveRead(benchmark::State& state)
{
    const bool sequential = state.range(0) != 0;
    auto memory = writeAll(sequential);
    std::vector<Small> out;
    for (auto _ : state) {
        readAll(memory, sequential, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Looks at the result of the last pass, outside the timed loop: the number of records and the
    // last name.
    if (out.size() != OBJECTS || out.back().name != objects().back().name)
        state.SkipWithError("archive read back wrong");
    state.SetItemsProcessed(int64_t(state.iterations()) * OBJECTS);
    state.SetBytesProcessed(int64_t(state.iterations()) * memory->getSize());
}

// Argument 0 measures the keyed form and 1 the sequential one.
BENCHMARK(BM_ArchiveWrite)->ArgName("sequential")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveRead)->ArgName("sequential")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
