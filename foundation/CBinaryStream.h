#pragma once

#include "foundation/CMemory.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tolvane {

// Collects written bytes in blocks that grow geometrically (written data
// never moves), joins them into one block at the end, and reads back from
// an attached block. A stream is used either for writing or, after attach,
// for reading.
class CBinaryStream {
public:
    static constexpr uint32_t DEFAULT_MINIMUM_BLOCK_SIZE = 1024;

    explicit CBinaryStream(uint32_t minimumBlockSize = DEFAULT_MINIMUM_BLOCK_SIZE);
    virtual ~CBinaryStream();

    CBinaryStream(const CBinaryStream&) = delete;
    CBinaryStream& operator=(const CBinaryStream&) = delete;

    void write(const void* data, uint32_t n)
    {
        if (n == 0 || n > m_free)
            return writeAcrossBlocks(data, n);
        std::memcpy(m_blocks.back()->getData() + m_used, data, n);
        m_position += n;
        m_used += n;
        m_free -= n;
    }
    void writeBytes(const void* data, uint32_t n) { write(data, n); }

    // Copies n bytes at the position and advances it. When nothing is
    // attached or fewer than n bytes remain, copies nothing, keeps the
    // position and returns true.
    bool read(void* destination, uint32_t n)
    {
        if (getRemaining() < n || !m_attached)
            return true;
        if (n > 0)
            std::memcpy(destination, m_attached->getData() + m_position, n);
        m_position += n;
        return false;
    }

    // The written data joined into one new block, which also becomes the
    // attached block; empty when nothing was written.
    std::shared_ptr<CMemory> getMemory();

    // Clears, then attaches memory for reading from position 0.
    void attach(std::shared_ptr<CMemory> memory);
    void clear();

    // Bytes written so far, or the read offset in the attached block.
    uint32_t getPosition() const { return m_position; }
    void setPosition(uint32_t position) { m_position = position; }

    const std::shared_ptr<CMemory>& getAttached() const { return m_attached; }
    // Bytes of the attached block from the position on; 0 when the position
    // lies at or beyond its end.
    uint32_t getRemaining() const
    {
        if (!m_attached || m_position >= m_attached->getSize())
            return 0;
        return m_attached->getSize() - m_position;
    }
    // The attached bytes at the position; valid for getRemaining() bytes.
    const uint8_t* getReadPointer() const
    {
        return getRemaining() ? m_attached->getData() + m_position : nullptr;
    }

    const std::vector<std::shared_ptr<CMemory>>& getBlocks() const { return m_blocks; }
    uint32_t getMinimumBlockSize() const { return m_minimumBlockSize; }

private:
    void appendBlock(uint32_t request);
    void writeAcrossBlocks(const void* data, uint32_t n);

    std::vector<std::shared_ptr<CMemory>> m_blocks;
    std::shared_ptr<CMemory> m_attached;
    uint32_t m_minimumBlockSize;
    uint32_t m_position = 0;
    uint32_t m_used = 0;
    uint32_t m_free = 0;
};

} // namespace tolvane
