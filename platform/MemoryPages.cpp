#include "platform/MemoryPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace tolvane {

void prefaultPages(void* data, size_t bytes)
{
    static const long pageSize = sysconf(_SC_PAGESIZE);
    if (!data || pageSize <= 0)
        return;
    const auto page = static_cast<uintptr_t>(pageSize);
    const auto start = reinterpret_cast<uintptr_t>(data);
    // Only pages wholly inside; the two at the ends come at first touch.
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t end = (start + bytes) / page * page;
    if (end <= first)
        return;
    // Kernels before 5.14 refuse the advice; the pages then come at first
    // touch as before.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

} // namespace tolvane
