#pragma once

#include <cstdint>
#include <memory>

namespace tolvane {

// A view of a shared byte buffer: several holders share one allocation, and
// a holder can pass on a view of part of it without copying.
class CMemory {
public:
    using Buffer = std::shared_ptr<uint8_t[]>;

    // Views size bytes of buffer from offset; the buffer lives as long as
    // any view of it.
    CMemory(Buffer buffer, uint32_t offset, uint32_t size);
    virtual ~CMemory();

    uint8_t* getData() { return m_buffer.get() + m_offset; }
    const uint8_t* getData() const { return m_buffer.get() + m_offset; }
    uint32_t getSize() const { return m_size; }
    uint32_t getOffset() const { return m_offset; }
    const Buffer& getBuffer() const { return m_buffer; }

private:
    Buffer m_buffer;
    uint32_t m_offset;
    uint32_t m_size;
};

// A new block of n zero bytes.
std::shared_ptr<CMemory> makeMemory(uint32_t n);

} // namespace tolvane
