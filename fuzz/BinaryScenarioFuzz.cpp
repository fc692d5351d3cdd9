// Binary scenario reader: any bytes after the header load in bounded time
// and memory; every block and label it keeps is consistent.
#include "core/CTolvane.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tolvane::CTolvane::ScenarioBlocks blocks;
    tolvane::CTolvane::LabelMap labels;
    tolvane::CTolvane::readBinaryScenario(data, size, blocks, labels);
    // Every entry takes nine bytes or more.
    if (blocks.size() > size / 9 + 1)
        std::abort();
    for (const auto& [name, index] : labels) {
        if (index < 0 || static_cast<size_t>(index) > blocks.size())
            std::abort();
    }
    size_t bytes = 0;
    tolvane::CScriptBlock block;
    for (size_t i = 0; i < blocks.size(); ++i) {
        blocks.read(i, block);
        bytes += block.getName().size();
        for (const auto& [key, value] : block.getAttributes())
            bytes += key.size() + value.size();
    }
    if (bytes > size)
        std::abort();
    return 0;
}
