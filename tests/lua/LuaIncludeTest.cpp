// Lua files included by scripts: from the game folder's disk files or
// through the pack layer, with the chunk names and log positions that come
// with each, and a file that fails while it runs is run once.

#include "tests/lua/LuaTestSupport.h"

#include "tests/foundation/TempFolder.h"
#include "tools/CPackWriter.h"

#include <gtest/gtest.h>

using namespace luatest;
using tolvane::testing_files::GameFolderTest;
using tolvane::testing_files::writeFile;

namespace {

// Lays out a pack and loose files for each test. Most names exist in one place only, so a test
// knows where its code came from, while broken.lua exists in both to show which one wins. Files
// that raise first count their runs, so running one twice would show as 2.
class LuaInclude : public GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        CPackWriter archive;
        // Members are stored with a backslash while the tests ask for packed/b.lua, so the lookup
        // has to treat both separators alike.
        archive.addMember("packed\\b.lua", "packed = (packed or 0) + 1\n"
                                           "function fromArchive(engine)\n"
                                           "  engine:debug('from the archive')\n"
                                           "end\n"
                                           "function archiveFails() error('archive broke') end\n");
        archive.addMember("packed\\late.lua", "lateCount = (lateCount or 0) + 1\nerror('late in the archive')\n");
        // The member would set this global if it ran, which is how a test can tell that the loose
        // file of the same name was used instead.
        archive.addMember("broken.lua", "brokenFromArchive = true\n");
        ASSERT_FALSE(archive.write("root.pfs")) << archive.getError();
        writeFile("scripts/a.lua", "included = (included or 0) + 1\n"
                                   "-- what the file offers:\n"
                                   "function fromDisk(engine)\n"
                                   "  engine:debug('from the disk')\n"
                                   "  engine:enqueueTag({'wait', time = 5})\n"
                                   "end\n"
                                   "function diskFails() error('disk broke') end\n");
        writeFile("scripts/fail.lua", "count = (count or 0) + 1\nerror('late failure')\n");
        writeFile("broken.lua", "this is no lua\n");
    }
};

TEST_F(LuaInclude, ADiskFileRunsUnderItsPathAndItsCodeLogsWithIt)
{
    LuaFixture f;
    // The four backslashes pass through two levels of escaping, C++ and then Lua, and leave one in
    // the path.
    ASSERT_FALSE(f.run("engine:include('scripts\\\\a.lua') after = true"));
    EXPECT_EQ(f.value("included"), "1");
    EXPECT_EQ(f.value("after"), "true");
    EXPECT_EQ(f.lines(), std::vector<std::string>{});

    EXPECT_FALSE(f.lua().callFunction("fromDisk"));
    // The function is called long after the include, yet its log line has the path as it was asked
    // for and the line of the debug call, in place of the usual 'Lua: ' start.
    EXPECT_EQ(f.lines(), std::vector<std::string>{"scripts\\a.lua(4): from the disk"});
    // Tags sent from such code carry its position.
    ASSERT_EQ(f.core->caret.reservedTags.size(), 1u);
    EXPECT_EQ(f.core->caret.reservedTags[0].getLine(), -5);
    EXPECT_EQ(f.core->caret.reservedTags[0].getFile(), "scripts\\a.lua");
    EXPECT_EQ(f.core->caret.reservedTags[0].getAttribute("time"), "5");

    // Its errors name the path and the line.
    EXPECT_TRUE(f.lua().callFunction("diskFails"));
    EXPECT_EQ(f.lua().errorText, "scripts\\a.lua:7: disk broke");
}

TEST_F(LuaInclude, WithDebugModeOffTagsFromFilesCarryNoPosition)
{
    LuaFixture f({{"main.iet", "[wait time=1]"}}, debugSettings(0, 0));
    ASSERT_FALSE(f.run("engine:include('scripts/a.lua')"));
    EXPECT_FALSE(f.lua().callFunction("fromDisk"));
    ASSERT_EQ(f.core->caret.reservedTags.size(), 1u);
    // The same call as in the test above, but the tag now holds -1 and an empty file name instead
    // of -5 and the path.
    EXPECT_EQ(f.core->caret.reservedTags[0].getLine(), -1);
    EXPECT_EQ(f.core->caret.reservedTags[0].getFile(), "");
}

TEST_F(LuaInclude, ADiskFileThatFailsWhileRunningRunsOnceAndIsReported)
{
    LuaFixture f;
    ASSERT_FALSE(f.run("engine:include('scripts/fail.lua') after = true"));
    // A file that compiled but raised must not be tried again through the pack layer, or its
    // effects would happen twice. The include also does not raise in the calling script, so after
    // is still set.
    EXPECT_EQ(f.value("count"), "1");
    EXPECT_EQ(f.value("after"), "true");
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: scripts/fail.lua:2: late failure"});
}

TEST_F(LuaInclude, ArchiveMembersRunUnderTheirBareName)
{
    LuaFixture f;
    ASSERT_FALSE(f.run("engine:include('packed/b.lua')"));
    EXPECT_EQ(f.value("packed"), "1");
    EXPECT_FALSE(f.lua().callFunction("fromArchive"));
    // Code from the pack logs with the plain 'Lua: ' start, without file and line, since its chunk
    // is named like a string and not like a disk file.
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: from the archive"});
    EXPECT_TRUE(f.lua().callFunction("archiveFails"));
    EXPECT_EQ(f.lua().errorText, "[string \"packed/b.lua\"]:5: archive broke");

    ASSERT_FALSE(f.run("engine:include('packed/late.lua')"));
    EXPECT_EQ(f.value("lateCount"), "1");
    // Only the new line is expected here although one was logged and read earlier in this test, so
    // reading lines() uses them up.
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: [string \"packed/late.lua\"]:2: late in the archive"});
}

TEST_F(LuaInclude, ADiskFileThatDoesNotCompileIsTriedThroughThePackLayer)
{
    LuaFixture f;
    // The pack layer finds the loose file first: its error is the one reported.
    ASSERT_FALSE(f.run("engine:include('broken.lua')"));
    // The lines are copied once because two checks need them.
    std::vector<std::string> lines = f.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The [string "..."] form marks the attempt through the pack layer, as a disk attempt would
    // show the bare path. Only the start is compared, which leaves the compiler's wording free.
    EXPECT_TRUE(lines[0].starts_with("Lua: [string \"broken.lua\"]:1:")) << lines[0];
    EXPECT_EQ(f.value("brokenFromArchive"), "nil");
}

TEST_F(LuaInclude, AFileFoundNowhereIsReported)
{
    LuaFixture f;
    ASSERT_FALSE(f.run("engine:include('nowhere.lua') after = true"));
    // A missing file is a log line for the including script, not an error, so the statement after
    // the include still runs.
    EXPECT_EQ(f.value("after"), "true");
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: includeで対象のファイルが見つかりません"});
}

} // namespace
