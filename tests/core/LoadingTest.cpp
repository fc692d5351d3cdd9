// Scenario loading: name resolution, the cache, the binary form and its
// bounds, Lua blocks at load, parser messages, read marks and the reload.

#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace coretest;

namespace {

using Files = std::map<std::string, std::string>;

// Holds a core that is not booted, so a test decides itself what gets loaded first. As
// initialize() is not called here, the constructor sets the two debug fields directly.
struct LoadFixture : CoreFixture {
    explicit LoadFixture(std::map<std::string, std::string> files)
        : CoreFixture({{"ini.DebugMode", int32_t(1)}, {"ini.DebugLevel", int32_t(3)}}, std::move(files))
    {
        core->debugMode = 1;
        core->debugLevel = 3;
    }
    // Counts attempts to read exactly this name, without trying an extension, so a test can tell a
    // cache hit from a second look at the files.
    size_t readsOf(const std::string& name) const
    {
        return static_cast<size_t>(std::count(services->reads.begin(), services->reads.end(), name));
    }
    // A member of the derived struct is constructed after the base and destroyed before it, so the
    // core exists for the whole capture.
    ConsoleCapture console;
};

// loadScenario takes the name by reference and rewrites it to the one that was found. Callers must
// use the rewritten name afterwards, since the block and label tables are keyed by it.
TEST(ScenarioLoading, ANameIsFoundAsGivenOrWithItsExtensionAndThenComesFromTheCache)
{
    LoadFixture f(Files{{"first.iet", "[stop]"}, {"plain", "[wait]"}, {"plain.iet", "[other]"}});
    std::string name = "first";
    EXPECT_FALSE(f.core->loadScenario(name));
    EXPECT_EQ(name, "first.iet");
    ASSERT_EQ(f.core->getBlockCount("first.iet"), 1);
    EXPECT_EQ(f.core->getBlock("first.iet", 0)->getName(), "stop");
    // A block from the cache does not carry the name of its file.
    EXPECT_EQ(f.core->getBlock("first.iet", 0)->getFile(), "");

    size_t reads = f.services->reads.size();
    std::string again = "first";
    EXPECT_FALSE(f.core->loadScenario(again));
    EXPECT_EQ(again, "first.iet");
    // The short name is matched to the cached "first.iet" without any read, not even a failed one
    // for "first".
    EXPECT_EQ(f.services->reads.size(), reads);

    // The name as given comes first.
    std::string plain = "plain";
    EXPECT_FALSE(f.core->loadScenario(plain));
    EXPECT_EQ(plain, "plain");
    EXPECT_EQ(f.core->getBlock("plain", 0)->getName(), "wait");

    std::string missing = "absent";
    EXPECT_TRUE(f.core->loadScenario(missing));
    // A failed load leaves the name as given, after one attempt for each spelling and without a
    // console message.
    EXPECT_EQ(missing, "absent");
    EXPECT_EQ(f.readsOf("absent"), 1u);
    EXPECT_EQ(f.readsOf("absent.iet"), 1u);
    EXPECT_EQ(f.console.output, "");
}

// Callers compare blocks of two files or walk a file holding the block
// they started from: an answer stays as it was over the next few calls.
TEST(ScenarioLoading, ABlockFromGetBlockLastsOverTheNextFewCalls)
{
    LoadFixture f(Files{{"a.iet", "[one x=1][two y=2]text\n[three]"}, {"b.iet", "[other z=3]"}});
    std::string a = "a.iet";
    std::string b = "b.iet";
    ASSERT_FALSE(f.core->loadScenario(a));
    ASSERT_FALSE(f.core->loadScenario(b));
    // All pointers are fetched before the first is read, with switches between the files and three
    // failing lookups in between. An implementation that reuses a single block for its answers
    // would fail here.
    const CScriptBlock* one = f.core->getBlock(a, 0);
    const CScriptBlock* other = f.core->getBlock(b, 0);
    const CScriptBlock* two = f.core->getBlock(a, 1);
    const CScriptBlock* text = f.core->getBlock(a, 2);
    const CScriptBlock* three = f.core->getBlock(a, 3);
    EXPECT_EQ(f.core->getBlock(a, 4), nullptr);
    EXPECT_EQ(f.core->getBlock(a, -1), nullptr);
    EXPECT_EQ(f.core->getBlock("absent", 0), nullptr);
    EXPECT_EQ(one->toTagText(), "[one x=\"1\"]");
    EXPECT_EQ(other->toTagText(), "[other z=\"3\"]");
    EXPECT_EQ(two->toTagText(), "[two y=\"2\"]");
    EXPECT_EQ(text->toTagText(), "[print data=\"text\"]");
    EXPECT_EQ(three->toTagText(), "[three]");
    EXPECT_EQ(three->getLine(), 2);
}

// Uses a bare core on real files instead of the fixture's in-memory ones. The inner braces destroy
// the core and the settings while the game folder is still the current directory.
TEST(ScenarioLoading, LooseFilesOfTheGameFolderLoadThroughThePackLayer)
{
    auto folder = std::filesystem::temp_directory_path() /
                  ("tolvane_core_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    // This creates a directory named "start" beside the file start.iet, so the name without
    // extension exists but can't be read as a file.
    std::filesystem::create_directories(folder / "scenario" / "start");
    {
        std::ofstream out(folder / "scenario" / "start.iet", std::ios::binary);
        out << CBinaryScenario().block("stop", 3).bytes();
    }
    auto previous = std::filesystem::current_path();
    // The game folder is the current directory for the whole run.
    std::filesystem::current_path(folder);
    {
        SettingsScope settings({});
        CTolvane core(nullptr);
        EXPECT_NE(core.stage->fileFactory, nullptr);
        // Game paths use '\' as the separator; a folder of the name is no file.
        std::string name = "scenario\\start";
        EXPECT_FALSE(core.loadScenario(name));
        EXPECT_EQ(name, "scenario\\start.iet");
        ASSERT_EQ(core.getBlockCount(name), 1);
        EXPECT_EQ(core.getBlock(name, 0)->getLine(), 3);
        std::string missing = "scenario\\absent";
        EXPECT_TRUE(core.loadScenario(missing));
    }
    // The directory is left before it is removed, because some platforms refuse to delete the
    // current directory.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
}

// Labels and foreign entries take no block index. The labels land on 0, 1 and 2, where 2 equals
// the block count: a label at the end of a file is valid and points one past the last block. The
// entry of type 7 is skipped and the reading goes on behind it.
TEST(BinaryScenario, BlocksLabelsAndAttributesAreRead)
{
    std::string data = CBinaryScenario()
                           .label("start")
                           .block("print", 5, {{"data", "hello"}, {"mode", "1"}})
                           .other(7, "ignored")
                           .label("middle")
                           .block("wait", -3, {{"time", "100"}})
                           .label("end")
                           .bytes();
    LoadFixture f(Files{{"bin.iet", data}});
    std::string name = "bin.iet";
    ASSERT_FALSE(f.core->loadScenario(name));
    ASSERT_EQ(f.core->getBlockCount(name), 2);
    const CScriptBlock& print = *f.core->getBlock(name, 0);
    EXPECT_EQ(print.getName(), "print");
    EXPECT_EQ(print.getLine(), 5);
    EXPECT_EQ(print.getAttributes(), (CScriptBlock::Attributes{{"data", "hello"}, {"mode", "1"}}));
    // Line numbers are signed, so -3 must come back as -3 and not as a huge unsigned value.
    EXPECT_EQ(f.core->getBlock(name, 1)->getLine(), -3);
    const auto& labels = f.core->labelTable[name];
    EXPECT_EQ(labels.at("start"), 0);
    EXPECT_EQ(labels.at("middle"), 1);
    EXPECT_EQ(labels.at("end"), 2);
    EXPECT_EQ(labels.count("ignored"), 0u);
}

// The same bytes are binary with 0xff in the fifth place and text with 'x' there, so the "TSB" at
// the start is not enough. A file that ends after four bytes has no fifth byte and counts as
// binary.
TEST(BinaryScenario, TheFifthByteDecidesBetweenBinaryAndText)
{
    std::string binary = CBinaryScenario().block("stop", 1).bytes('\xff');
    std::string text = binary;
    text[4] = 'x';
    EXPECT_TRUE(CTolvane::isBinaryScenario(binary));
    EXPECT_FALSE(CTolvane::isBinaryScenario(text));
    EXPECT_TRUE(CTolvane::isBinaryScenario("TSB!"));
    EXPECT_FALSE(CTolvane::isBinaryScenario("TSX\0\0"));
    // This text starts with "TSB" and has 'x' as its fifth byte. What the parser makes of the
    // first line doesn't matter here, so only the last block is checked.
    LoadFixture f(Files{{"t.iet", "TSB x\n[stop]"}});
    std::string name = "t.iet";
    ASSERT_FALSE(f.core->loadScenario(name));
    ASSERT_GE(f.core->getBlockCount(name), 1);
    EXPECT_EQ(f.core->getBlock(name, f.core->getBlockCount(name) - 1)->getName(), "stop");
}

// Reads every prefix from zero bytes up to the whole file. One more byte may add a block but must
// not lose one, and a block cut off inside its attributes may lack some but must not hold a wrong
// one.
TEST(BinaryScenario, EveryTruncationLoadsWhatWasComplete)
{
    std::string whole = CBinaryScenario()
                            .block("first", 1, {{"a", "1"}, {"b", "2"}})
                            .label("l")
                            .block("second", 2, {{"c", "3"}})
                            .bytes();
    CTolvane::ScenarioBlocks all;
    CTolvane::LabelMap allLabels;
    CTolvane::readBinaryScenario(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), all, allLabels);
    ASSERT_EQ(all.size(), 2u);
    size_t previous = 0;
    for (size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        // A copy of exactly that size, so reading past it is caught.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        CTolvane::ScenarioBlocks blocks;
        CTolvane::LabelMap labels;
        CTolvane::readBinaryScenario(cut.data(), cut.size(), blocks, labels);
        EXPECT_GE(blocks.size(), previous);
        previous = blocks.size();
        for (size_t i = 0; i < blocks.size(); ++i) {
            const CScriptBlock block = blocks.at(i);
            const CScriptBlock full = all.at(i);
            EXPECT_EQ(block.getName(), full.getName());
            // Attributes that are there are complete and right.
            for (const auto& [key, value] : block.getAttributes())
                EXPECT_EQ(full.getAttribute(key), value);
        }
    }
    // The last round reads the uncut file, so both blocks must be there.
    EXPECT_EQ(previous, 2u);
}

// Little-endian u32 of the binary form.
std::string u32(uint32_t v)
{
    // The lowest byte goes first: 0x12345678 becomes 78 56 34 12.
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// As the cases show, an entry count follows the header. An entry begins with its type, 0 for a
// block or 1 for a label, then a string written as length, bytes and a zero byte that the length
// doesn't count. A block goes on with its line, an attribute count and the key and value strings.
TEST(BinaryScenario, ForgedCountsAndLengthsAllocateNothingBeyondTheFile)
{
    // The zero byte is appended as a char, because a string literal converted to std::string would
    // end at the first zero.
    const std::string header = std::string("TSBx") + '\0';
    const std::string cases[] = {
        // A count of four billion entries and a few real bytes.
        header + u32(0xFFFFFFFF) + u32(0) + u32(1) + "a" + '\0' + u32(1) + u32(0),
        // A name that claims four gigabytes.
        header + u32(1) + u32(0) + u32(0xFFFFFFFF) + "abc",
        // An attribute count of four billion.
        header + u32(1) + u32(0) + u32(1) + "a" + '\0' + u32(1) + u32(0xFFFFFFFF) + u32(1) + "k" + '\0' + u32(1) +
            "v" + '\0',
        // An attribute value that claims more than there is.
        header + u32(1) + u32(0) + u32(1) + "a" + '\0' + u32(1) + u32(1) + u32(1) + "k" + '\0' + u32(0xFFFFFFFE),
        // A label whose length runs to the last byte but leaves no zero byte.
        header + u32(1) + u32(1) + u32(3) + "abc",
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // The vector has exactly the size of the case, so a memory checker can see a read past the
        // end.
        std::vector<uint8_t> data(cases[i].begin(), cases[i].end());
        CTolvane::ScenarioBlocks blocks;
        CTolvane::LabelMap labels;
        auto start = std::chrono::steady_clock::now();
        CTolvane::readBinaryScenario(data.data(), data.size(), blocks, labels);
        // A loop that trusted a count of four billion would run far longer than a second, even if
        // it allocated nothing.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        // No case holds more than one real block, and the label without its zero byte must be
        // dropped, although its three bytes are all there.
        EXPECT_LE(blocks.size(), 1u);
        EXPECT_TRUE(labels.empty());
    }
    // The attribute that was complete is kept with its block.
    std::vector<uint8_t> data(cases[2].begin(), cases[2].end());
    CTolvane::ScenarioBlocks blocks;
    CTolvane::LabelMap labels;
    CTolvane::readBinaryScenario(data.data(), data.size(), blocks, labels);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks.at(0).getAttribute("k"), "v");
}

// Loading runs the scripts in file order and then empties their "script" attribute, while the
// blocks keep their places so that indexes and labels stay right. A script that fails is logged
// but doesn't fail the load.
TEST(ScenarioLoading, LuaBlocksRunOnceAtLoadAndLoseTheirCode)
{
    std::string data = CBinaryScenario()
                           .block("lua", 3, {{"script", "x = 1"}})
                           .block("stop", 4)
                           .block("lua", 9, {{"script", "error('bad')"}})
                           .bytes();
    LoadFixture f(Files{{"lua.iet", data}});
    // The hook follows the core's convention: true means the chunk failed, and the core then takes
    // the message from errorText.
    f.lua().onDoString = [&](const std::string& code) {
        if (code.find("error") == std::string::npos)
            return false;
        f.lua().errorText = "bad";
        return true;
    };
    std::string name = "lua";
    ASSERT_FALSE(f.core->loadScenario(name));
    EXPECT_EQ(f.lua().chunks, (std::vector<std::string>{"x = 1", "error('bad')"}));
    EXPECT_EQ(f.core->getBlock(name, 0)->getName(), "lua");
    EXPECT_EQ(f.core->getBlock(name, 0)->getAttribute("script"), "");
    EXPECT_EQ(f.core->getBlock(name, 2)->getAttribute("script"), "");
    // The message names the file as it was found, "lua.iet", and the line of the failing block.
    EXPECT_EQ(f.console.output, "lua.iet(9): [Lua] bad\n");
    // Cached: the code never runs again.
    ASSERT_FALSE(f.core->loadScenario(name));
    EXPECT_EQ(f.lua().chunks.size(), 2u);
}

// A script runs while its file is still being loaded, so asking for that file again would recurse
// without end. The nested load fails under both spellings, while another file can be loaded in the
// meantime.
TEST(ScenarioLoading, ALuaBlockLoadingItsOwnFileFailsThatNestedLoad)
{
    std::string self = CBinaryScenario().block("lua", 1, {{"script", "load self"}}).block("stop", 2).bytes();
    std::string other = CBinaryScenario().block("stop", 1).bytes();
    LoadFixture f(Files{{"self.iet", self}, {"other.iet", other}});
    std::vector<bool> nested;
    f.lua().onDoString = [&](const std::string&) {
        for (const char* target : {"self", "self.iet", "other"}) {
            std::string name = target;
            nested.push_back(f.core->loadScenario(name));
        }
        return false;
    };
    std::string name = "self";
    EXPECT_FALSE(f.core->loadScenario(name));
    EXPECT_EQ(nested, (std::vector<bool>{true, true, false}));
    // The script ran once, so the nested loads were refused before they reached any Lua block.
    EXPECT_EQ(f.lua().chunks.size(), 1u);
    EXPECT_EQ(f.core->getBlockCount("self.iet"), 2);
    EXPECT_EQ(f.core->getBlockCount("other.iet"), 1);
    // Each of the two refused loads writes one line; the load of "other" writes none.
    EXPECT_EQ(std::count(f.console.output.begin(), f.console.output.end(), '\n'), 2);
    EXPECT_NE(f.console.output.find("self"), std::string::npos);
    // Once loaded, the file is simply found in the cache.
    std::string again = "self";
    EXPECT_FALSE(f.core->loadScenario(again));
}

// A parser message has only the line in front, and the core puts the file name before it. On a
// reload the labels are built anew: "one" must vanish and not linger beside "two", which stands
// after one block and so gets index 1.
TEST(ScenarioLoading, ParserMessagesAreLoggedWithTheFileAndAReloadReplacesTheLabels)
{
    LoadFixture f(Files{{"a.iet", "*one\n[stop]"}});
    f.services->parserMessages = {"(3): unclosed if"};
    std::string name = "a.iet";
    ASSERT_FALSE(f.core->loadScenario(name));
    EXPECT_EQ(f.console.output, "a.iet(3): unclosed if\n");
    EXPECT_EQ(f.core->labelTable["a.iet"].count("one"), 1u);

    f.services->parserMessages.clear();
    f.services->files["a.iet"] = "[stop]\n*two\n[wait]";
    // Nothing was booted, so the caret is placed by hand; the reload must keep its index.
    f.core->caret.file = "a.iet";
    f.core->caret.index = 1;
    f.core->reloadScenarios();
    EXPECT_EQ(f.core->labelTable["a.iet"].count("one"), 0u);
    EXPECT_EQ(f.core->labelTable["a.iet"].at("two"), 1);
    EXPECT_EQ(f.core->caret.index, 1);
    EXPECT_EQ(f.core->getBlockCount("a.iet"), 2);
}

// markRead looks up whether the block was read before and then marks it, so the first call for an
// index counts as unread and the second as read. The variable is written when that state changes.
TEST(ReadMarks, TheAlreadyReadVariableFollowsReadAndUnreadBlocks)
{
    LoadFixture f(Files{});
    CTolvane& core = *f.core;
    core.caret.file = "main.iet";
    auto flag = [&] { return core.variables->getInt("s.status.alreadyread"); };
    core.markRead("main.iet", 0, "print"); // unread, after nothing read
    // The state began as unread, so an unread block changes nothing and the variable isn't even
    // created.
    EXPECT_EQ(core.variables->find("s.status.alreadyread"), nullptr);
    core.markRead("main.iet", 0, "print"); // read
    EXPECT_EQ(flag(), 1);
    EXPECT_TRUE(core.lastBlockWasRead);
    core.markRead("main.iet", 1, "print"); // unread after read
    EXPECT_EQ(flag(), 0);
    core.markRead("main.iet", 1, "alreadyread");
    core.markRead("main.iet", 5, "alreadyread");
    // Blocks named "alreadyread" are left out of the marks, so index 5 stays unknown.
    EXPECT_EQ(core.readMarks["main.iet"].count(5), 0u);

    // Unread text stops command skip unless skipping unread text is allowed.
    core.commandSkipOn = true;
    core.markRead("main.iet", 2, "print");
    EXPECT_FALSE(core.commandSkipOn);
    core.commandSkipOn = true;
    core.skipUnread = true;
    core.markRead("main.iet", 3, "print");
    EXPECT_TRUE(core.commandSkipOn);

    // With the feature off, even an ordinary block such as index 9 leaves no mark.
    core.alreadyReadOn = false;
    core.markRead("main.iet", 9, "print");
    EXPECT_EQ(core.readMarks["main.iet"].count(9), 0u);
}

} // namespace
