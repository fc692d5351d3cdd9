/*
 * Implements the parts of the stream that allocate: adding blocks, writing past the end of one,
 * joining and attaching. m_used and m_free describe only the last block, while m_position counts
 * across all of them. Zero free bytes mean that the next write starts a new block, which is also
 * the state of an empty stream.
 */
#include "foundation/CBinaryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace tolvane {

namespace {

// Stream blocks are always overwritten before they are read, so they skip
// the zeroing that makeMemory does.
std::shared_ptr<CMemory> makeUninitialisedMemory(uint32_t n)
{
    return std::make_shared<CMemory>(std::make_shared_for_overwrite<uint8_t[]>(n), 0, n);
}

} // namespace

CBinaryStream::CBinaryStream(uint32_t minimumBlockSize) : m_minimumBlockSize(minimumBlockSize) {}

CBinaryStream::~CBinaryStream()
{
    clear();
}

void CBinaryStream::appendBlock(uint32_t request)
{
    // With the default minimum, a full block of 1024 is followed by one of 2048, or by 5000 if
    // that much is requested. The 1 ensures progress when the other values are 0.
    uint64_t size = std::max<uint64_t>({2ull * m_used, request, m_minimumBlockSize, 1});
    // Doubling is done in 64 bits so that it cannot wrap, then capped to what the 32-bit counters
    // hold.
    size = std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max());
    m_blocks.push_back(makeUninitialisedMemory(static_cast<uint32_t>(size)));
    m_used = 0;
    m_free = static_cast<uint32_t>(size);
}

void CBinaryStream::writeAcrossBlocks(const void* data, uint32_t n)
{
    const uint8_t* src = static_cast<const uint8_t*>(data);
    while (n > 0) {
        if (m_free == 0)
            appendBlock(n);
        // The last block is filled before a new one is added: with 10 bytes free, a write of 30
        // puts 10 there and requests a block for 20.
        uint32_t part = std::min(n, m_free);
        std::memcpy(m_blocks.back()->getData() + m_used, src, part);
        src += part;
        n -= part;
        m_position += part;
        m_used += part;
        m_free -= part;
    }
}

std::shared_ptr<CMemory> CBinaryStream::getMemory()
{
    if (m_blocks.empty())
        return nullptr;
    if (m_free > 0) {
        // Cut the last block to what it holds; a later write starts a new one.
        auto& last = m_blocks.back();
        // The shorter view shares the same buffer, so no bytes are copied here.
        last = std::make_shared<CMemory>(last->getBuffer(), last->getOffset(), m_used);
        m_free = 0;
    }
    uint64_t total = 0;
    for (const auto& block : m_blocks)
        total += block->getSize();
    // A total beyond 32 bits has no single block to fit in and gives null, as an empty one does.
    if (total == 0 || total > std::numeric_limits<uint32_t>::max())
        return nullptr;
    auto joined = makeUninitialisedMemory(static_cast<uint32_t>(total));
    uint8_t* dst = joined->getData();
    for (const auto& block : m_blocks) {
        if (block->getSize() == 0)
            continue;
        std::memcpy(dst, block->getData(), block->getSize());
        dst += block->getSize();
    }
    // The blocks stay, so writing can go on and a later call joins everything again. The position
    // stays too, at the count written; reading from the start needs setPosition(0).
    m_attached = joined;
    return joined;
}

void CBinaryStream::attach(std::shared_ptr<CMemory> memory)
{
    // The argument is held by value, so it outlives this even when it is the block attached now.
    clear();
    m_attached = std::move(memory);
}

void CBinaryStream::clear()
{
    m_blocks.clear();
    m_attached.reset();
    m_position = 0;
    m_used = 0;
    m_free = 0;
}

} // namespace tolvane
