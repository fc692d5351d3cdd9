// The load of saved variables over arbitrary archive bytes, in both formats,
// keyed and sequential: save files, network saves and Lua's load from memory
// all read these. What a loaded store saves must load and save the same.
#include "core/script/CTolvaneVariables.h"
#include "foundation/CSerializer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace tolvane;

namespace {

std::shared_ptr<CMemory> save(const CTolvaneVariables& variables, bool sequential)
{
    CSerializer out;
    out.setSequential(sequential);
    variables.save(out);
    auto saved = out.finish();
    if (!saved)
        std::abort();
    return saved;
}

bool same(const std::shared_ptr<CMemory>& a, const std::shared_ptr<CMemory>& b)
{
    return a->getSize() == b->getSize() && std::memcmp(a->getData(), b->getData(), a->getSize()) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    const bool sequential = (mode & 2) != 0;
    auto memory = makeMemory(uint32_t(size));
    if (size)
        std::memcpy(memory->getData(), data, size);
    CSerializer in;
    in.open(mode & 1, memory);
    in.setSequential(sequential);
    CTolvaneVariables loaded;
    loaded.load(in);

    auto first = save(loaded, sequential);
    CSerializer again;
    if (again.load(first))
        std::abort();
    again.setSequential(sequential);
    CTolvaneVariables reloaded;
    reloaded.load(again);
    if (reloaded.getScopeCount() != loaded.getScopeCount() || !same(save(reloaded, sequential), first))
        std::abort();
    // Scopes hold no scopes of their own.
    for (; loaded.currentScope(); loaded.popScope()) {
        if (loaded.currentScope()->getScopeCount() != 0)
            std::abort();
    }
    return 0;
}
