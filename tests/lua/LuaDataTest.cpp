// The engine object's data methods: game files and aliases through the pack
// layer, encoding conversion, in-memory snapshots of the play state, and
// the text chunks of PNG files.

#include "tests/lua/LuaTestSupport.h"

#include "core/script/CTolvaneVariables.h"
#include "foundation/PackRegistry.h"
#include "graphics/CStage.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/ISurface.h"
#include "lua_data_texts.inc"
#include "tests/graphics/MemoryRenderer.h"
#include "tests/foundation/TempFolder.h"
#include "tools/CPackWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace luatest;
using tolvane::testing_files::GameFolderTest;
using tolvane::testing_files::readFile;
using tolvane::testing_files::writeFile;

namespace {

// Indices into fixtures::GREETING, which holds the same greeting in each encoding; they must
// follow the order of that table.
constexpr int SJIS = 0;
constexpr int EUC = 1;
constexpr int UTF8 = 2;

// Rooted at the source directory, because relative names in these tests, such as root.pfs, refer
// to the game folder.
const std::string FIXTURES = std::string(TOLVANE_SOURCE_DIR) + "/tests/lua/fixtures/";

// Hands raw bytes to Lua with their length, so zero bytes and bytes that are not valid text arrive
// unchanged.
void setGlobal(CLua& lua, const char* name, std::string_view bytes)
{
    lua_State* L = lua.getState();
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_setglobal(L, name);
}

// Copies the string before popping it, because Lua may free the bytes once the value has left the
// stack. A value that is neither string nor number gives the marker text, which keeps a nil apart
// from an empty string.
std::string global(CLua& lua, const char* name)
{
    lua_State* L = lua.getState();
    lua_getglobal(L, name);
    size_t size = 0;
    const char* bytes = lua_tolstring(L, -1, &size);
    std::string text = bytes ? std::string(bytes, size) : "(not a string)";
    lua_pop(L, 1);
    return text;
}

// Gives each test a game folder with an archive, a loose text file and two loose PNG files, so
// lookups can be tried against packed and unpacked data. The base class is set up first because
// everything here is written under relative names.
class LuaData : public GameFolderTest {
protected:
    void SetUp() override
    {
        GameFolderTest::SetUp();
        CPackWriter archive;
        // The explicit length of 6 keeps the zero bytes; built from the literal alone, the string
        // would end after the first letter.
        archive.addMember("data\\zeros.bin", std::string("a\0b\0\0c", 6));
        archive.addMember("bgm\\theme.txt", "packed theme");
        archive.addMember("cg\\texts.png", readFile(FIXTURES + "texts.png"));
        ASSERT_FALSE(archive.write("root.pfs")) << archive.getError();
        writeFile("loose/notes.txt", "loose notes");
        std::filesystem::copy_file(FIXTURES + "texts.png", "texts.png");
        std::filesystem::copy_file(FIXTURES + "cut.png", "cut.png");
    }
    void TearDown() override
    {
        // Aliases are not owned by a LuaFixture and would carry over into the next test, so the
        // names used here are reset.
        setMagicPath("bgm", "");
        setMagicPath("music", "");
        GameFolderTest::TearDown();
    }
};

TEST_F(LuaData, FileReadsMembersWholeWithTheirZeroBytes)
{
    LuaFixture f;
    // Four backslashes here are two in the Lua source and one in the path. The archive member was
    // added with a backslash and is asked for with a slash, and the loose file the other way
    // round, so both separators have to work.
    ASSERT_FALSE(f.run("packedData = engine:file('data/zeros.bin') looseData = engine:file('loose\\\\notes.txt')"));
    EXPECT_EQ(global(f.lua(), "packedData"), std::string("a\0b\0\0c", 6));
    EXPECT_EQ(global(f.lua(), "looseData"), "loose notes");
    EXPECT_EQ(f.value("(engine:file('nowhere.txt'))"), "nil");
    // Reading the lines also empties the log, which is why later checks see only what was reported
    // since the last call.
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: 指定されたファイルが見つかりません"});
}

TEST_F(LuaData, FileExistenceFollowsThePackLayer)
{
    LuaFixture f;
    // The paths are pasted into Lua source, hence the doubled backslashes. The last one goes
    // through an alias nobody has set, which has to answer false and not raise an error.
    struct {
        const char* path;
        const char* exists;
    } cases[] = {
        {"data/zeros.bin", "true"},   {"data\\\\zeros.bin", "true"}, {"loose/notes.txt", "true"},
        {"data/missing.bin", "false"}, {":nobody/theme.txt", "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.value(std::string("engine:isFileExists('") + c.path + "')"), c.exists) << c.path;
}

TEST_F(LuaData, AliasesAreSetReplacedAndRemoved)
{
    LuaFixture f;
    ASSERT_FALSE(f.run("engine:setMagicPath({'music', 'bgm'})"));
    EXPECT_EQ(f.value("(engine:file(':music/theme.txt'))"), "packed theme");
    // Setting a name again replaces its target and does not add a second one: theme.txt, found
    // through the alias before, is now missing. Entries after the second are ignored.
    ASSERT_FALSE(f.run("engine:setMagicPath({'music', 'loose', 'ignored'})"));
    EXPECT_EQ(f.value("(engine:file(':music/notes.txt'))"), "loose notes");
    EXPECT_EQ(f.value("engine:isFileExists(':music/theme.txt')"), "false");
    // Only the alias name: it goes, and lookups through it fail.
    ASSERT_FALSE(f.run("engine:setMagicPath({'music'})"));
    EXPECT_EQ(f.value("engine:isFileExists(':music/notes.txt')"), "false");
    ASSERT_FALSE(f.run("engine:setMagicPath({'bgm', 'bgm/'}) engine:setMagicPath({'bgm', ''})"));
    std::string prefix;
    EXPECT_FALSE(findMagicPath("bgm", prefix));
    // Drops whatever was logged so far, so that the next check sees only the report about the
    // wrong argument.
    f.lines();
    ASSERT_FALSE(f.run("engine:setMagicPath('music')"));
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: setMagicPathの引数が不正です"});
}

TEST_F(LuaData, ConvertEncodingBetweenTheFourNames)
{
    LuaFixture f;
    // The encoded bytes go in as globals and not as literals in the script, since a Shift_JIS
    // character can contain the byte of a backslash, which Lua would take for an escape.
    setGlobal(f.lua(), "sjis", fixtures::GREETING[SJIS]);
    setGlobal(f.lua(), "euc", fixtures::GREETING[EUC]);
    setGlobal(f.lua(), "utf8", fixtures::GREETING[UTF8]);
    // For jis there is no expected text; it is covered by converting sjis to jis and the result on
    // to utf8. A missing source counts as empty and is not reported, unlike a missing target.
    struct {
        const char* call;
        std::string_view expected;
    } cases[] = {
        // No "from": the detector recognises the source.
        {"engine:convertEncoding({to = 'utf8', source = sjis})", fixtures::GREETING[UTF8]},
        {"engine:convertEncoding({to = 'sjis', source = euc})", fixtures::GREETING[SJIS]},
        {"engine:convertEncoding({from = 'utf8', to = 'euc', source = utf8})", fixtures::GREETING[EUC]},
        {"engine:convertEncoding({from = 'sjis', to = 'sjis', source = sjis})", fixtures::GREETING[SJIS]},
        {"engine:convertEncoding({from = 'jis', to = 'utf8', source = "
         "engine:convertEncoding({from = 'sjis', to = 'jis', source = sjis})})",
         fixtures::GREETING[UTF8]},
        {"engine:convertEncoding({to = 'utf8'})", ""},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(f.run(std::string("result = ") + c.call)) << f.lua().errorText;
        EXPECT_EQ(global(f.lua(), "result"), c.expected) << c.call;
    }
    EXPECT_EQ(f.lines(), std::vector<std::string>{});
}

TEST_F(LuaData, ConvertEncodingRefusesAnUnknownTarget)
{
    LuaFixture f;
    // In turn: a spelling that is not one of the accepted names, no target at all, a target that
    // is a number, and an argument that is no table. All four give nil and the same report.
    for (const char* call : {"engine:convertEncoding({to = 'UTF-8', source = 'x'})",
                             "engine:convertEncoding({from = 'sjis', source = 'x'})",
                             "engine:convertEncoding({to = 7, source = 'x'})", "engine:convertEncoding('x')"}) {
        EXPECT_EQ(f.value(std::string("(") + call + ")"), "nil") << call;
        EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: convertEncodingの引数が不正です"}) << call;
    }
}

TEST_F(LuaData, TableArgumentsAreReadFromTheirOwnEntries)
{
    LuaFixture f;
    // An __index that would answer, or raise: neither is consulted.
    ASSERT_FALSE(f.run("answers = setmetatable({source = 'x'}, {__index = function(t, k) return 'utf8' end})\n"
                       "raises = setmetatable({}, {__index = function() error('looked up') end})"));
    // The table has a source but no target of its own. If the metatable were asked, it would
    // answer utf8 and the conversion would succeed, so nil proves a raw lookup.
    EXPECT_EQ(f.value("(engine:convertEncoding(answers))"), "nil");
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: convertEncodingの引数が不正です"});
    // Here a lookup through the metatable would raise an error in place of the ordinary report.
    EXPECT_EQ(f.value("(engine:convertEncoding(raises))"), "nil");
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: convertEncodingの引数が不正です"});
}

// The stage's surface manager over a renderer of plain surfaces, decoding
// the game's files; its loader stopped so that requests stay queued.
struct SurfaceFixture : LuaFixture {
    SurfaceFixture()
    {
        CStage& stage = *core->stage;
        stage.surfaceManager = std::make_shared<CSurfaceManager>(std::make_shared<tolvane::test::MemoryRenderer>(),
                                                                 stage.imageLoaders, -1);
        // Must follow the replacement above, because surfaces() returns whatever manager the stage
        // holds at that moment.
        surfaces().stopWorker();
    }
    CSurfaceManager& surfaces() { return *core->stage->surfaceManager; }
    bool bound(const std::string& name) { return surfaces().getBoundSurfaces().count(name) != 0; }
    bool cached(const std::string& name) { return surfaces().getCachedSurfaces().count(name) != 0; }
};

TEST_F(LuaData, SurfacesAreBoundReleasedAndQueuedThroughTheStage)
{
    SurfaceFixture f;
    EXPECT_EQ(f.value("engine:isLoadingSurface(nil)"), "false");
    ASSERT_FALSE(f.run("engine:bindSurface('cg/texts.png')"));
    ASSERT_TRUE(f.bound("cg/texts.png"));
    EXPECT_GT(f.surfaces().getBoundSurfaces()["cg/texts.png"]->getWidth(), 0);
    // Releasing a surface does not discard it: it leaves the bound set and stays in the cache.
    ASSERT_FALSE(f.run("engine:unbindSurface('cg/texts.png')"));
    EXPECT_FALSE(f.bound("cg/texts.png"));
    EXPECT_TRUE(f.cached("cg/texts.png"));
    // A name that is no image binds nothing.
    ASSERT_FALSE(f.run("engine:bindSurface('cg/none.png')"));
    EXPECT_FALSE(f.bound("cg/none.png"));

    // Queued while nobody loads: pending by name and in all.
    f.surfaces().clearCache();
    // The cache was emptied first because the image released above was still in it, and the
    // request could have been met from there without being queued.
    ASSERT_FALSE(f.run("engine:bindSurfaceAsync('cg/texts.png')"));
    EXPECT_EQ(f.value("engine:isLoadingSurface('cg/texts.png')"), "true");
    EXPECT_EQ(f.value("engine:isLoadingSurface('cg/other.png')"), "false");
    EXPECT_EQ(f.value("engine:isLoadingSurface(nil)"), "true");
    // An argument that is not a string is treated like nil and asks about the whole queue, with no
    // report.
    EXPECT_EQ(f.value("engine:isLoadingSurface(7)"), "true");
    ASSERT_FALSE(f.run("engine:clearSurfaceLoadQueue()"));
    EXPECT_EQ(f.value("engine:isLoadingSurface(nil)"), "false");
    EXPECT_FALSE(f.bound("cg/texts.png"));

    // The loader thread binds what was queued.
    ASSERT_FALSE(f.run("engine:bindSurfaceAsync('cg/texts.png')"));
    f.surfaces().startWorker();
    // Bounds the wait for the loader thread. If loading never finishes, the loop ends after 30
    // seconds and the checks below fail, where an open loop would hang the run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (f.value("engine:isLoadingSurface('cg/texts.png')") == "true" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(f.value("engine:isLoadingSurface(nil)"), "false");
    EXPECT_TRUE(f.bound("cg/texts.png"));
    EXPECT_EQ(f.lines(), std::vector<std::string>{});

    for (const char* name : {"bindSurface", "bindSurfaceAsync", "unbindSurface"}) {
        // select('#') counts the results, and a refused call here returns none at all. That
        // differs from methods such as file, which return nil for a wrong argument.
        EXPECT_EQ(f.value(std::string("select('#', engine:") + name + "(1))"), "0");
        EXPECT_EQ(f.lines(), std::vector<std::string>{std::string("Lua: ") + name + "の引数が不正です"});
    }
}

TEST_F(LuaData, AMemorySnapshotRestoresVariablesAndPosition)
{
    LuaFixture f(Files{{"main.iet", "[wait time=1]\n*second\n[wait time=2]\n"}});
    f.core->variables->setString("hero", "Alice");
    f.core->variables->setInt("count", 3);
    ASSERT_FALSE(f.run("snapshot = engine:saveToMemory()"));
    const std::string snapshot = global(f.lua(), "snapshot");
    EXPECT_FALSE(snapshot.empty());
    int32_t index = f.core->caret.index;

    f.core->variables->setString("hero", "Bob");
    f.core->variables->setInt("count", 9);
    // This variable is unknown to the snapshot. Loading has to replace the whole set and not merge
    // into it, so the name reads as empty afterwards.
    f.core->variables->setInt("later", 1);
    // Moves the position away from the saved one, so that the later comparison can only hold if
    // loading puts it back.
    f.core->caret.index = index + 1;
    ASSERT_FALSE(f.run("engine:loadFromMemory(snapshot)")) << f.lua().errorText;
    EXPECT_EQ(f.core->variables->getString("hero"), "Alice");
    EXPECT_EQ(f.core->variables->getInt("count"), 3);
    EXPECT_EQ(f.core->variables->getString("later"), "");
    EXPECT_EQ(f.core->caret.index, index);
    // The string is the only copy: a second load gives the same state.
    f.core->variables->setString("hero", "Carol");
    ASSERT_FALSE(f.run("engine:loadFromMemory(snapshot)"));
    EXPECT_EQ(f.core->variables->getString("hero"), "Alice");
}

TEST_F(LuaData, LoadFromMemoryOutlivesBytesThatAreNoSnapshot)
{
    LuaFixture f;
    f.core->variables->setString("hero", "Alice");
    ASSERT_FALSE(f.run("snapshot = engine:saveToMemory()"));
    f.lines();
    // A number is refused even though Lua could turn it into a string. That is only reported and
    // the script goes on, whereas a string with unusable content makes the script fail.
    ASSERT_FALSE(f.run("engine:loadFromMemory(12)"));
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: inMemoryLoadの引数が不正です"});
    // An empty string, plain text, a real snapshot cut to at most 40 bytes and 300 bytes of value
    // 255. The doubled backslash leaves \255 for Lua, its decimal escape for that byte. Each has
    // to end in a script error, which run reports as true.
    for (const char* bytes : {"''", "'garbage'", "string.sub(snapshot, 1, 40)", "string.rep('\\255', 300)"}) {
        EXPECT_FALSE(f.run(std::string("engine:loadFromMemory(") + bytes + ")")) << bytes << f.lua().errorText;
    }
}

TEST_F(LuaData, PngFixturesAreValidWhereTheyShouldBe)
{
    // The check relies on an external program, so it is skipped where the shell cannot find it.
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pngcheck is not installed (scripts/setup)";
    EXPECT_EQ(std::system(("pngcheck -q " + FIXTURES + "texts.png >/dev/null").c_str()), 0);
    // The cut file has to be rejected by the tool as well, otherwise the failure expected of it in
    // the comment tests would prove nothing.
    EXPECT_NE(std::system(("pngcheck -q " + FIXTURES + "cut.png >/dev/null 2>&1").c_str()), 0);
}

TEST_F(LuaData, PngCommentsBecomeATableOfTheTextChunks)
{
    LuaFixture f;
    // pairs visits a table in no fixed order, so the entries are joined as key=value and sorted
    // before they are compared as one string.
    ASSERT_FALSE(f.run("comments = engine:loadPngComments('texts.png')\n"
                       "keys = {} for k, v in pairs(comments) do keys[#keys + 1] = k .. '=' .. v end\n"
                       "table.sort(keys) listed = table.concat(keys, ';')"));
    // A keyword given twice keeps its later text; Latin-1 text stays as bytes.
    EXPECT_EQ(global(f.lua(), "listed"), "Author=Tolvane;Comment=caf\xE9 au lait;Title=second");
    EXPECT_EQ(f.lines(), std::vector<std::string>{});
}

TEST_F(LuaData, PngCommentFailuresAreReportedWithNil)
{
    LuaFixture f;
    // A file that is not there gets its own report. One that exists but cannot be read as a PNG
    // shares a report with the damaged image, and a wrong argument type is a third case.
    struct {
        const char* argument;
        const char* line;
    } cases[] = {
        {"'missing.png'", "Lua: loadPngCommentsで対象のファイルが見つかりません"},
        {"'cut.png'", "Lua: loadPngCommentsで対象のファイルからコメントを読み込めません"},
        {"'loose/notes.txt'", "Lua: loadPngCommentsで対象のファイルからコメントを読み込めません"},
        {"42", "Lua: loadPngCommentsの引数が不正です"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.value(std::string("(engine:loadPngComments(") + c.argument + "))"), "nil") << c.argument;
        EXPECT_EQ(f.lines(), std::vector<std::string>{c.line}) << c.argument;
    }
}

TEST_F(LuaData, ArgumentsOfTheWrongTypeAreReported)
{
    LuaFixture f;
    struct {
        const char* call;
        const char* line;
    } cases[] = {
        {"engine:file(1)", "Lua: fileの引数が不正です"},
        {"engine:isFileExists({})", "Lua: isFileExistsの引数が不正です"},
    };
    for (const auto& c : cases) {
        // The parentheses around the call cut it to a single value, so exactly one nil is compared
        // however many results come back.
        EXPECT_EQ(f.value(std::string("(") + c.call + ")"), "nil") << c.call;
        EXPECT_EQ(f.lines(), std::vector<std::string>{c.line}) << c.call;
    }
}

} // namespace
