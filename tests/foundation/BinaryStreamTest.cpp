/*
 * Checks the growing byte stream and the shared memory blocks beneath it. Writes fill a list of
 * blocks, getMemory joins what was written into one piece that stays attached, and reads run over
 * attached memory from the current position. The helpers turn block lists and memory views into
 * plain vectors, so a test can compare a whole layout at once. read returns true for failure, so
 * EXPECT_FALSE on it marks bytes that did arrive.
 */
#include "foundation/CBinaryStream.h"
#include "foundation/CMemory.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace tolvane;

namespace {

// The values wrap after 255, so any length works; a test can pass the next value as first to carry
// one count across several pieces.
std::vector<uint8_t> counting(size_t n, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<uint32_t> blockSizes(const CBinaryStream& stream)
{
    std::vector<uint32_t> sizes;
    for (const auto& block : stream.getBlocks())
        sizes.push_back(block->getSize());
    return sizes;
}

std::vector<uint8_t> bytesOf(const CMemory& memory)
{
    return {memory.getData(), memory.getData() + memory.getSize()};
}

TEST(Memory, NewBlockIsZeroedAndViewsShareTheBuffer)
{
    auto block = makeMemory(16);
    ASSERT_EQ(block->getSize(), 16u);
    EXPECT_EQ(block->getOffset(), 0u);
    EXPECT_EQ(bytesOf(*block), std::vector<uint8_t>(16, 0));

    for (uint32_t i = 0; i < 16; ++i)
        block->getData()[i] = uint8_t(i);
    // The view starts 4 bytes into the buffer and is 3 long. getData applies that offset while
    // getBuffer does not, so the write to element 0 below lands in buffer element 4.
    CMemory view(block->getBuffer(), 4, 3);
    EXPECT_EQ(bytesOf(view), (std::vector<uint8_t>{4, 5, 6}));

    // The buffer outlives the block it was made for.
    std::weak_ptr<uint8_t[]> buffer = block->getBuffer();
    block.reset();
    EXPECT_FALSE(buffer.expired());
    view.getData()[0] = 40;
    EXPECT_EQ(view.getBuffer()[4], 40);
}

struct GrowthCase {
    const char* name;
    std::vector<uint32_t> writes;
    std::vector<uint32_t> blocksBeforeJoin;
    std::vector<uint32_t> blocksAfterJoin;
};

class StreamGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(StreamGrowth, BlocksAndJoin)
{
    const GrowthCase& c = GetParam();
    CBinaryStream stream;
    std::vector<uint8_t> all;
    for (uint32_t n : c.writes) {
        // Starting at the bytes written so far makes the byte at offset k equal k modulo 256
        // across all writes, so a swapped or lost piece shows in the comparison.
        auto piece = counting(n, uint8_t(all.size()));
        stream.write(piece.data(), n);
        all.insert(all.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(stream.getPosition(), all.size());
    // Before the join the last block reports the room it has, not how much of it is used.
    EXPECT_EQ(blockSizes(stream), c.blocksBeforeJoin);
    auto joined = stream.getMemory();
    ASSERT_TRUE(joined);
    EXPECT_EQ(bytesOf(*joined), all);
    EXPECT_EQ(blockSizes(stream), c.blocksAfterJoin);
    EXPECT_EQ(stream.getAttached(), joined);
    EXPECT_EQ(stream.getPosition(), all.size());
}

// In OneThen5000 the first block takes 1 + 1023 bytes, leaving 5000 - 1023 = 3977, which is more
// than 2 * 1024. In HundredBytePieces 3000 bytes fill 1024 and then 1976 of 2048. In
// ThreeDoublings the single last byte opens a block of 8192, which the join cuts to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamGrowth,
    testing::Values(
        // The rest of a write larger than twice the last block gets a block of its own size.
        GrowthCase{"OneThen5000", {1, 5000}, {1024, 3977}, {1024, 3977}},
        // Blocks double; the join cuts the last one to what it holds.
        GrowthCase{"HundredBytePieces", std::vector<uint32_t>(30, 100), {1024, 2048}, {1024, 1976}},
        GrowthCase{"ExactlyOneBlock", {1024}, {1024}, {1024}},
        GrowthCase{"ThreeDoublings", {1024, 2048, 4096, 1}, {1024, 2048, 4096, 8192}, {1024, 2048, 4096, 1}}),
    [](const auto& info) { return info.param.name; });

TEST(BinaryStream, WriteAfterJoinStartsANewBlock)
{
    CBinaryStream stream;
    auto first = counting(10);
    stream.write(first.data(), 10);
    ASSERT_TRUE(stream.getMemory());
    stream.writeBytes(first.data(), 10);
    // The join cut the first block to its 10 bytes, so it has no room left. Twice 10 is below the
    // minimum, so the new block gets 1024.
    EXPECT_EQ(blockSizes(stream), (std::vector<uint32_t>{10, 1024}));
    auto joined = stream.getMemory();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->getSize(), 20u);
    EXPECT_EQ(joined->getData()[10], 0);
    EXPECT_EQ(joined->getData()[19], 9);
}

TEST(BinaryStream, MinimumBlockSizeIsAParameter)
{
    CBinaryStream stream(64);
    auto bytes = counting(100);
    stream.write(bytes.data(), 100);
    EXPECT_EQ(blockSizes(stream), (std::vector<uint32_t>{100}));
    stream.write(bytes.data(), 1);
    // The 100 bytes exceed the minimum of 64 and got a block of their own size; the next block is
    // twice that.
    EXPECT_EQ(blockSizes(stream), (std::vector<uint32_t>{100, 200}));
}

TEST(BinaryStream, NothingWrittenJoinsToNothing)
{
    CBinaryStream stream;
    EXPECT_FALSE(stream.getMemory());
    stream.write(nullptr, 0);
    EXPECT_FALSE(stream.getMemory());
}

TEST(BinaryStream, ReadStopsShortWithoutMoving)
{
    CBinaryStream stream;
    auto memory = makeMemory(7);
    for (uint32_t i = 0; i < 7; ++i)
        memory->getData()[i] = uint8_t(i + 1);
    stream.attach(memory);

    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_FALSE(stream.read(out, 4));
    EXPECT_EQ(stream.getPosition(), 4u);
    EXPECT_EQ(out[3], 4);

    uint8_t rest[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // A read that asks for more than is left fails whole: the position stays at 4 and the buffer
    // keeps its 0xEE marks.
    EXPECT_TRUE(stream.read(rest, 4)); // 3 left
    EXPECT_EQ(stream.getPosition(), 4u);
    EXPECT_EQ(rest[0], 0xEE);
    EXPECT_FALSE(stream.read(rest, 3));
    EXPECT_EQ(stream.getPosition(), 7u);
    EXPECT_EQ(rest[2], 7);
    EXPECT_EQ(stream.getRemaining(), 0u);

    // A position past the end is accepted. What remains must then be 0 and not a wrapped unsigned
    // difference, and a read of zero bytes still succeeds.
    stream.setPosition(1000);
    EXPECT_EQ(stream.getRemaining(), 0u);
    EXPECT_TRUE(stream.read(rest, 1));
    EXPECT_FALSE(stream.read(rest, 0));
}

TEST(BinaryStream, AttachReadsAViewAndClearDropsEverything)
{
    auto memory = makeMemory(8);
    for (uint32_t i = 0; i < 8; ++i)
        memory->getData()[i] = uint8_t(i);
    auto view = std::make_shared<CMemory>(memory->getBuffer(), 5, 3);

    CBinaryStream stream;
    uint8_t byte = 0;
    EXPECT_TRUE(stream.read(&byte, 1)); // nothing attached
    auto bytes = counting(3);
    stream.write(bytes.data(), 3);
    // Attaching discards the three bytes written before and rewinds to 0. The next read gives 5,
    // the first byte of the view, not 0, the first byte of the buffer.
    stream.attach(view);
    EXPECT_TRUE(stream.getBlocks().empty());
    EXPECT_EQ(stream.getPosition(), 0u);
    EXPECT_FALSE(stream.read(&byte, 1));
    EXPECT_EQ(byte, 5);

    stream.clear();
    EXPECT_FALSE(stream.getAttached());
    EXPECT_EQ(stream.getPosition(), 0u);
    EXPECT_TRUE(stream.read(&byte, 1));
}

} // namespace
