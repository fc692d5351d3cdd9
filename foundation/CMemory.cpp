/*
 * Views share their buffer's ownership; the constructor checks no range, so callers must keep
 * offset plus size inside it.
 */
#include "foundation/CMemory.h"

#include <utility>

namespace tolvane {

CMemory::CMemory(Buffer buffer, uint32_t offset, uint32_t size)
    : m_buffer(std::move(buffer)), m_offset(offset), m_size(size)
{
}

CMemory::~CMemory() = default;

std::shared_ptr<CMemory> makeMemory(uint32_t n)
{
    return std::make_shared<CMemory>(std::make_shared<uint8_t[]>(n), 0, n);
}

} // namespace tolvane
