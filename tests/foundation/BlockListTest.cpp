/*
 * Checks a packed list of script blocks against plain vectors of the same blocks. Blocks go in
 * whole, from their parts, or open, in which case they can be changed through findOpen until close
 * packs them under the index they already had. After appends, replacements and moves the tests
 * compare the full list, because damage to a neighbouring record would not show in the block that
 * was touched.
 */
#include "foundation/CBlockList.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

using namespace std::string_literals;

// The attributes come as a list of pairs so that a test can give them in whatever order it likes;
// the file is set last and is empty unless given.
CScriptBlock makeBlock(std::string name, int32_t line, std::vector<std::pair<std::string, std::string>> attributes,
                       std::string file = "")
{
    CScriptBlock block(std::move(name), line);
    for (auto& [key, value] : attributes)
        block.setAttribute(key, std::move(value));
    block.setFile(std::move(file));
    return block;
}

// The tag text is compared besides the single parts, so a block that was read back must also
// render the same.
void expectSame(const CScriptBlock& made, const CScriptBlock& expected)
{
    EXPECT_EQ(made.getName(), expected.getName());
    EXPECT_EQ(made.getLine(), expected.getLine());
    EXPECT_EQ(made.getFile(), expected.getFile());
    EXPECT_TRUE(made.getAttributes() == expected.getAttributes());
    EXPECT_EQ(made.toTagText(), expected.toTagText());
}

// Blocks whose every part stresses the packing: empty and binary names and
// values, values far beyond a chunk, extreme lines, a file, many keys.
std::vector<CScriptBlock> awkwardBlocks()
{
    std::vector<std::pair<std::string, std::string>> many;
    // Gives k0 with an empty value up to k39 with 39 characters, so the lengths all differ and a
    // shifted boundary between two values shows.
    for (int i = 0; i < 40; ++i)
        many.emplace_back("k" + std::to_string(i), std::string(static_cast<size_t>(i), 'v'));
    // The s suffix keeps the bytes after a zero, which a plain literal would lose on its way into
    // a string. Order matters here: ReplacingABlockLeavesTheOthers picks index 5, the script of
    // 300000 bytes, as well as the first and the last block.
    return {
        makeBlock("print", 1, {{"data", "hello"}}),
        makeBlock("", 0, {}),
        makeBlock("@", 7, {}),
        makeBlock("x\0y\xff"s, -1, {{"\0"s, "\0\0"s}, {"\x80\x81"s, ""}}),
        makeBlock("bg", INT32_MAX, {{"storage", "bg/room.png"}, {"time", "500"}, {"method", "crossfade"}}),
        makeBlock("lua", INT32_MIN, {{"script", std::string(300000, 'a')}}),
        makeBlock("big", 3, {{"a", std::string(40000, '\xE3')}, {"b", std::string(200, 'b')}}),
        makeBlock("fromlua", -12345, {{"key", "value"}}, "@script.lua"),
        makeBlock("many", 99, many),
        makeBlock("\x0bgoto", 0, {{"\x0bindex", "12"}}),
        makeBlock("print", 2, {{"data", ""}}),
    };
}

// Reads each block in every way the list offers: name and line alone, a fresh copy, and a read
// into one block reused throughout. With awkwardBlocks the reused block goes from 40 attributes to
// one, so leftovers would show. A wrong size returns from this helper before the loop can index
// past the end, but the calling test goes on.
void expectList(const CBlockList& list, const std::vector<CScriptBlock>& expected)
{
    ASSERT_EQ(list.size(), expected.size());
    CScriptBlock reused;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.getName(i), expected[i].getName());
        EXPECT_EQ(list.getLine(i), expected[i].getLine());
        expectSame(list.at(i), expected[i]);
        list.read(i, reused);
        expectSame(reused, expected[i]);
    }
}

TEST(BlockList, KeepsEveryPartOfEveryBlock)
{
    const std::vector<CScriptBlock> blocks = awkwardBlocks();
    CBlockList list;
    // append returns the index of the new block, which counts up from 0.
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(list.append(blocks[i]), i);
    expectList(list, blocks);
    const std::vector<CScriptBlock> all = list.toVector();
    ASSERT_EQ(all.size(), blocks.size());
    for (size_t i = 0; i < all.size(); ++i)
        expectSame(all[i], blocks[i]);
}

TEST(BlockList, AppendsFromPartsAsFromBlocks)
{
    CBlockList list;
    // The keys are given here in another order than in the expected block below; the order of
    // insertion must not matter.
    CAttributeMap attributes{{"storage", "se/door"}, {"loop", "0"}};
    list.append("se", 4, attributes);
    // This form takes a single key and value. The zero byte inside the value must not end it.
    list.append("print", -2, "data", "text\0more"s);
    list.append("r", 5, CAttributeMap());
    expectList(list, {makeBlock("se", 4, {{"loop", "0"}, {"storage", "se/door"}}),
                      makeBlock("print", -2, {{"data", "text\0more"s}}), makeBlock("r", 5, {})});
}

// A record too large for the shared chunks gets one of its own, which
// nothing after it may share.
TEST(BlockList, LargeBlocksAmongSmallOnes)
{
    const CScriptBlock large = makeBlock("lua", 1, {{"script", std::string(100000, 'L')}});
    const CScriptBlock small = makeBlock("print", 2, {{"data", "small"}});
    // The large record comes first, in the middle, twice in a row and last, so it meets both an
    // empty list and small records on either side.
    const std::vector<std::vector<CScriptBlock>> orders = {
        {large, small, small},
        {small, large, small},
        {large, large, small, large},
    };
    for (size_t i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE(i);
        CBlockList list;
        for (const CScriptBlock& block : orders[i])
            list.append(block);
        expectList(list, orders[i]);
    }
}

// A block read into storage that held another keeps nothing of it.
TEST(BlockList, ReadingOverAnotherBlockLeavesNothingOfIt)
{
    CBlockList list;
    list.append(makeBlock("p", 3, {{"b", "2"}}));
    list.append(makeBlock("wait", 4, {{"a", "1"}, {"c", "3"}, {"d", "4"}}, "@x.lua"));
    // The first read must drop a, c, z and the file and keep only b with its new value. The second
    // brings three attributes and a file into a block that had one, and the third has to drop them
    // again.
    CScriptBlock into = makeBlock("old", 9, {{"a", "x"}, {"b", "y"}, {"c", "z"}, {"z", "w"}}, "@old.lua");
    list.read(0, into);
    expectSame(into, makeBlock("p", 3, {{"b", "2"}}));
    list.read(1, into);
    expectSame(into, makeBlock("wait", 4, {{"a", "1"}, {"c", "3"}, {"d", "4"}}, "@x.lua"));
    list.read(0, into);
    expectSame(into, makeBlock("p", 3, {{"b", "2"}}));
}

TEST(BlockList, OpenBlocksChangeUntilClosedAndKeepTheirIndex)
{
    CBlockList list;
    list.append(makeBlock("a", 1, {}));
    // An open block takes its place in the list at once: these two get indexes 1 and 2, and the
    // block appended after them gets 3. Name, line and contents can be read while it is still
    // open.
    const size_t open = list.appendOpen(makeBlock("if", 2, {{"exp", "f.x"}}));
    const size_t jump = list.appendOpen(makeBlock("\x0bgoto", 0, {}));
    list.append(makeBlock("b", 3, {}));
    EXPECT_EQ(open, 1u);
    EXPECT_EQ(jump, 2u);
    EXPECT_EQ(list.getName(open), "if");
    EXPECT_EQ(list.getLine(open), 2);
    expectSame(list.at(open), makeBlock("if", 2, {{"exp", "f.x"}}));
    // Block 0 was appended packed, so there is nothing open to change.
    EXPECT_EQ(list.findOpen(0), nullptr);

    // Closed in another order than made.
    list.findOpen(jump)->setAttribute("\x0bindex", "4");
    // Closing packs the block with the attribute just set. From then on findOpen gives null for
    // it, so a pointer taken earlier should not be used past this call.
    list.close(jump);
    EXPECT_EQ(list.findOpen(jump), nullptr);
    list.findOpen(open)->setAttribute("\x0bindex", "3");
    list.close(open);
    EXPECT_EQ(list.findOpen(open), nullptr);
    // Closing what is packed changes nothing.
    list.close(open);
    expectList(list, {makeBlock("a", 1, {}), makeBlock("if", 2, {{"exp", "f.x"}, {"\x0bindex", "3"}}),
                      makeBlock("\x0bgoto", 0, {{"\x0bindex", "4"}}), makeBlock("b", 3, {})});
}

TEST(BlockList, ReplacingABlockLeavesTheOthers)
{
    struct Case {
        const char* what;
        CScriptBlock replacement;
    };
    const Case cases[] = {
        {"a smaller one, as when a script is blanked", makeBlock("lua", 5, {{"script", ""}})},
        {"a larger one", makeBlock("lua", 5, {{"script", std::string(5000, 's')}, {"z", "1"}})},
        {"one beyond a chunk", makeBlock("lua", -5, {{"script", std::string(400000, 's')}})},
        {"one with a file", makeBlock("other", 6, {}, "@f.lua")},
        {"an empty one", CScriptBlock()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh list, and the vector gets the same replacements, so after
        // the third index both hold the replacement in three places.
        std::vector<CScriptBlock> blocks = awkwardBlocks();
        CBlockList list;
        for (const CScriptBlock& block : blocks)
            list.append(block);
        // Index 0 is a small record, 5 the script of 300000 bytes, and the last a block with an
        // empty value. Everything is compared after each step, not just at the end.
        for (size_t index : {size_t{0}, size_t{5}, blocks.size() - 1}) {
            list.replace(index, c.replacement);
            blocks[index] = c.replacement;
            expectList(list, blocks);
        }
    }
    CBlockList list;
    list.appendOpen(makeBlock("loop", 1, {}));
    // Replacing an open block swaps its contents but leaves it open; the close afterwards packs
    // the new contents.
    list.replace(0, makeBlock("loop", 2, {{"n", "1"}}));
    ASSERT_NE(list.findOpen(0), nullptr);
    list.close(0);
    expectList(list, {makeBlock("loop", 2, {{"n", "1"}})});
    // The list holds one block, so index 1 is the first one past its end.
    EXPECT_THROW(list.replace(1, CScriptBlock()), std::out_of_range);
}

// Replacing over and over drops the records left behind: the blocks stay
// right through it.
TEST(BlockList, ManyReplacementsKeepEveryBlock)
{
    std::vector<CScriptBlock> blocks;
    CBlockList list;
    for (int i = 0; i < 200; ++i) {
        blocks.push_back(makeBlock("b" + std::to_string(i % 7), i, {{"data", std::string(100, static_cast<char>('a' + i % 26))}}));
        list.append(blocks.back());
    }
    for (int round = 1; round <= 30; ++round) {
        // Each round replaces every third block, starting at 1, 2, 0 and so on, so over 30 rounds
        // each block is replaced ten times. The data grows from 140 bytes in round 1 to 1300 in
        // round 30, so a new record is larger than the one it replaces.
        for (size_t i = static_cast<size_t>(round) % 3; i < blocks.size(); i += 3) {
            blocks[i].setAttribute("data", std::string(100 + static_cast<size_t>(round) * 40, 'x'));
            list.replace(i, blocks[i]);
        }
    }
    expectList(list, blocks);
}

// More names than the list remembers at once, many of them alike.
TEST(BlockList, TellsManyNamesApart)
{
    std::vector<CScriptBlock> blocks;
    CBlockList list;
    for (int i = 0; i < 2000; ++i) {
        std::string name = "t" + std::to_string(i);
        // Each t name serves as block name, key and value at once. The k keys return every 300
        // blocks, k5 for example in blocks 5, 305 and 605, so a name must still be told apart long
        // after it was first seen.
        blocks.push_back(makeBlock(name, i, {{name, "v"}, {"k" + std::to_string(i % 300), name}}));
        list.append(blocks.back());
    }
    expectList(list, blocks);
}

TEST(BlockList, MovesAndClears)
{
    const std::vector<CScriptBlock> blocks = awkwardBlocks();
    CBlockList list;
    for (const CScriptBlock& block : blocks)
        list.append(block);
    // This block is still open when the list is moved twice, and it must arrive with the packed
    // ones.
    list.appendOpen(makeBlock("if", 1, {}));
    CBlockList moved(std::move(list));
    CBlockList assigned;
    // The assignment below must drop this block; it is not in the expected list.
    assigned.append(makeBlock("gone", 1, {}));
    assigned = std::move(moved);
    // What was moved from is empty and takes blocks again.
    EXPECT_TRUE(moved.empty());
    moved.append(makeBlock("again", 2, {{"a", "b"}}));
    expectList(moved, {makeBlock("again", 2, {{"a", "b"}})});
    std::vector<CScriptBlock> expected = blocks;
    expected.push_back(makeBlock("if", 1, {}));
    expectList(assigned, expected);
    assigned.append(makeBlock("print", 9, {{"data", "after"}}));
    expected.push_back(makeBlock("print", 9, {{"data", "after"}}));
    expectList(assigned, expected);

    assigned.clear();
    EXPECT_TRUE(assigned.empty());
    // blocks.size() is the index the open block had, so this shows that clear drops open blocks
    // too.
    EXPECT_EQ(assigned.findOpen(blocks.size()), nullptr);
    assigned.append(makeBlock("x", 1, {{"y", "z"}}));
    expectList(assigned, {makeBlock("x", 1, {{"y", "z"}})});
    EXPECT_THROW(assigned.getName(1), std::out_of_range);
}

} // namespace
} // namespace tolvane
