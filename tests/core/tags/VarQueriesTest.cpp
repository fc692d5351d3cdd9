// The var tag's engine and system queries: dates under two time zones
// (expectations from query_cases.py), screen and window, message layer and
// backlog pages, layers, sounds, files, the command line and fonts.

#include "tests/core/tags/TagTestSupport.h"

#include "foundation/PackRegistry.h"
#include "graphics/CLayer.h"
#include "graphics/CTolvaneLayer.h"
#include "media/CSoundPlayer.h"
#include "text/CLinkableTextLayer.h"
#include "tools/CPackWriter.h"

#include "query_cases.inc"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

using namespace tagtest;
namespace fs = std::filesystem;

namespace {

// The process's time zone for one test.
struct TimeZoneScope {
    explicit TimeZoneScope(const char* zone)
    {
        // The pointer from getenv leads into the environment, which the setenv below may
        // overwrite, so the text is copied first. hadZone stays false when TZ was not set at all.
        if (const char* old = std::getenv("TZ"))
            saved = old, hadZone = true;
        setenv("TZ", zone, 1);
        // localtime_r is not required to look at TZ again by itself; without this call the old
        // zone could stay in effect.
        tzset();
    }
    ~TimeZoneScope()
    {
        // An unset TZ means the system's default zone, while an empty one is a value of its own,
        // so hadZone decides here and not whether the saved text is empty.
        if (hadZone)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved;
    bool hadZone = false;
};

TEST(VarQueries, DateSplitsTheTimeInTheLocalZone)
{
    TagFixture f;
    for (const querycases::DateCase& c : querycases::DATES) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.time));
        // The scope ends with the loop body, so the old zone is back before the next case saves
        // it. One zone is therefore not recorded as the original of another.
        TimeZoneScope zone(c.tz);
        // The name is only a prefix: the tag writes six variables below it. The fixture is shared
        // by the cases, so each case overwrites the values of the one before.
        f.var({{"system", "date"}, {"name", "d"}, {"unixtime", std::to_string(c.time)}});
        EXPECT_EQ(f.vars().getInt("d.year"), c.year);
        EXPECT_EQ(f.vars().getInt("d.month"), c.month);
        EXPECT_EQ(f.vars().getInt("d.day"), c.day);
        EXPECT_EQ(f.vars().getInt("d.hour"), c.hour);
        EXPECT_EQ(f.vars().getInt("d.minute"), c.minute);
        EXPECT_EQ(f.vars().getInt("d.second"), c.second);
    }
    // Without "unixtime": now, which "unixtime" also gives.
    TimeZoneScope zone("UTC0");
    // Taken before the tag runs, so it is a lower bound for the tag's answer. The upper bound
    // leaves five seconds for a slow machine: with 1000 here, 1000 to 1005 pass.
    int64_t before = static_cast<int64_t>(std::time(nullptr));
    f.var({{"system", "unixtime"}, {"name", "now"}});
    f.var({{"system", "date"}, {"name", "today"}});
    int64_t now = f.vars().getInt("now");
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 5);
    std::time_t t = static_cast<std::time_t>(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    // The two queries run one after the other and may fall into different seconds, so only the
    // year is compared. tm_year counts from 1900: 140 stands for 2040.
    EXPECT_EQ(f.vars().getInt("today.year"), utc.tm_year + 1900);
}

// A message layer with fixed metrics.
class CMeasuredLayer : public CLinkableTextLayer {
public:
    CMeasuredLayer() : CLinkableTextLayer(nullptr, nullptr) {}
    // The fractions show how the float metrics become integers: they are cut towards zero. 123.9
    // is expected as "123", where rounding would give 124, and -7.5 as "-7", where rounding down
    // would give -8.
    float getMaxLineWidth() const override { return 123.9f; }
    float getTextBottom() const override { return -7.5f; }
    float getLastLineWidth() const override { return 40.0f; }
    int getIndentDepth() const override { return 2; }
};

TEST(VarQueries, ScreenWindowAndMessageLayer)
{
    TagFixture f;
    // The screen queries are expected to report these two game sizes, so they must be set before
    // the table below runs.
    f.core->stage->gameWidth = 1280;
    f.core->stage->gameHeight = 720;
    struct Case {
        const char* system;
        std::string expected;
    } cases[] = {
        {"os", "windows"},
        {"screen_width", "1280"},
        {"screen_height", "720"},
        {"fullscreen", "0"},
        {"minimize", "0"},
        {"get_message_layer_width", "0"},
        {"get_message_layer_indent_nest", "0"},
    };
    // The whole first table runs without a message layer. The width and indent queries then have
    // to answer 0 instead of reaching through the null pointer.
    f.core->stage->currentMessageLayer = nullptr;
    for (const Case& c : cases) {
        f.var({{"system", c.system}, {"name", "out"}});
        EXPECT_EQ(f.vars().getString("out"), c.expected) << c.system;
    }
    // From here on the same queries read a real layer. Its four metrics all differ, so a query
    // that reads the wrong one shows up.
    f.core->stage->currentMessageLayer = std::make_shared<CMeasuredLayer>();
    Case metrics[] = {
        {"get_message_layer_width", "123"},
        {"get_message_layer_height", "-7"},
        {"get_message_layer_line_width", "40"},
        {"get_message_layer_indent_nest", "2"},
    };
    for (const Case& c : metrics) {
        f.var({{"system", c.system}, {"name", "out"}});
        EXPECT_EQ(f.vars().getString("out"), c.expected) << c.system;
    }
}

TEST(VarQueries, PageListingsPutFontsBeforeBlocks)
{
    TagFixture f;
    CTolvane& core = *f.core;
    std::vector<CScriptBlock> blocks = {CScriptBlock("print", "data", "a,b", 1), CScriptBlock("rt", 2),
                                        CScriptBlock("print", "data", "c", 3)};
    CFontProperty bold;
    bold.style = 0x08;
    std::deque<CFontProperty> fonts = {CFontProperty(), bold};
    // The records and the font stacks are separate maps that share the layer's id as their key;
    // the "id" attribute of the tag selects the entry in both.
    core.saveData->pageRecords["message0"] = blocks;
    core.saveData->pageFontStacks["message0"] = fonts;
    core.backlog->pages.resize(2);
    // Page 0 has only fonts and page 1 only blocks, so each half of a listing is seen alone and a
    // mixed-up page index changes the result. Both lists have two entries, like pages above.
    core.backlog->pageFontStacks = {fonts, {}};
    core.backlog->pageBlocks = {{}, blocks};

    // Reads a listing back from "prefix.size" and the numbered variables "prefix.0", "prefix.1"
    // and so on. Comparing the returned vector checks the count and the order together.
    auto listing = [&f](const std::string& prefix) {
        std::vector<std::string> out;
        int32_t size = f.vars().getInt(prefix + ".size");
        for (int32_t i = 0; i < size; ++i)
            out.push_back(f.vars().getString(prefix + "." + std::to_string(i)));
        return out;
    };
    // The expected texts come from the fonts' and blocks' own conversion functions. The test
    // therefore covers which entries are listed and in what order, not how an entry is spelled.
    std::vector<std::string> fontTexts = {fonts[0].toString(), bold.toString()};
    std::vector<std::string> blockTexts;
    for (const CScriptBlock& block : blocks)
        blockTexts.push_back(block.toCommaText(getEngineCharset()));
    std::vector<std::string> all = fontTexts;
    // Two fonts and three blocks make five entries: indexes 0 and 1 are the fonts, 2 to 4 the
    // blocks.
    all.insert(all.end(), blockTexts.begin(), blockTexts.end());

    f.var({{"system", "get_message_tags"}, {"name", "m"}, {"id", "message0"}, {"allfont", "1"}});
    EXPECT_EQ(listing("m"), all);
    f.var({{"system", "get_message_tags"}, {"name", "n"}, {"id", "message0"}, {"allfont", "0"}});
    EXPECT_EQ(listing("n"), blockTexts);
    // An unknown id writes nothing, not even a size of 0. find is used because it tells a missing
    // variable from a stored 0.
    f.var({{"system", "get_message_tags"}, {"name", "none"}, {"id", "message9"}});
    EXPECT_EQ(f.vars().find("none.size"), nullptr);

    f.var({{"system", "get_backlog_size"}, {"name", "size"}});
    EXPECT_EQ(f.vars().getInt("size"), 2);
    f.var({{"system", "get_backlog_tags"}, {"name", "p0"}, {"page", "0"}, {"allfont", "1"}});
    EXPECT_EQ(listing("p0"), fontTexts);
    f.var({{"system", "get_backlog_tags"}, {"name", "p1"}, {"page", "1"}, {"allfont", "1"}});
    EXPECT_EQ(listing("p1"), blockTexts);
    // With two pages the valid indexes are 0 and 1. The values just outside on either side must
    // leave the target unwritten.
    for (const char* page : {"2", "-1"}) {
        f.var({{"system", "get_backlog_tags"}, {"name", "out"}, {"page", page}});
        EXPECT_EQ(f.vars().find("out.size"), nullptr) << page;
    }
}

TEST(VarQueries, LayerInfoListsTheTreeInPathOrder)
{
    TagFixture f;
    CTolvane& core = *f.core;
    // Makes a layer whose page has a known left position, so that a result can be traced back to
    // the layer it came from.
    auto node = [](float left) {
        auto page = std::make_shared<CLayer>(nullptr);
        page->setLeft(left);
        return std::make_shared<CTolvaneLayer>(nullptr, nullptr, page);
    };
    // The group is built without a page of its own and must still appear in the listing, because
    // its child is reached through it.
    auto group = std::make_shared<CTolvaneLayer>(nullptr, nullptr);
    group->setChild("b", node(20));
    core.stage->rootLayer->setChild("a", group);
    core.stage->rootLayer->setChild("c", node(30));

    // A dotted id is followed from the root layer down: "a" is the group, "b" its child. With an
    // id the fields go directly below the name, without an index.
    f.var({{"system", "get_layer_info"}, {"name", "one"}, {"id", "a.b"}});
    EXPECT_EQ(f.vars().getInt("one.left"), 20);
    f.var({{"system", "get_layer_info"}, {"name", "gone"}, {"id", "x"}});
    EXPECT_EQ(f.vars().find("gone.left"), nullptr);

    // Without an id the whole tree is listed, a parent before its children: "a", "a.b", "c". The
    // root layer itself is not counted, hence 3.
    f.var({{"system", "get_layer_info"}, {"name", "list"}});
    EXPECT_EQ(f.vars().getInt("list.size"), 3);
    EXPECT_EQ(f.vars().getString("list.0.id"), "a");
    EXPECT_EQ(f.vars().getString("list.1.id"), "a.b");
    EXPECT_EQ(f.vars().getString("list.2.id"), "c");
    EXPECT_EQ(f.vars().getInt("list.1.left"), 20);
    EXPECT_EQ(f.vars().getInt("list.2.left"), 30);

    // In the map style the layer's path takes the place of the index, so the left position of "c"
    // is in "map.c.left" and not in "map.2.left". No numbered entries may appear beside it.
    f.var({{"system", "get_layer_info"}, {"name", "map"}, {"style", "map"}});
    EXPECT_EQ(f.vars().getString("map.a.b.id"), "a.b");
    EXPECT_EQ(f.vars().getInt("map.c.left"), 30);
    EXPECT_EQ(f.vars().find("map.0.id"), nullptr);
}

TEST(VarQueries, SoundInfoReadsBothManagers)
{
    TagFixture f;
    CTolvane& core = *f.core;
    // Puts a sound object straight into the manager's table under a chosen handle, so no sound
    // file is needed and the test knows the handle that the core has to refer to.
    auto add = [](CSoundManager& manager, int handle) {
        manager.getObjects()[handle] =
            std::make_unique<CSoundManager::CSoundObject>(&manager, std::make_shared<CSoundPlayer>(WindowHandle{}));
    };
    // The cast is valid only as long as the fixture installs the fake manager as bgm; playStates,
    // set below, is reached through the fake type.
    auto& bgm = static_cast<CFakeSoundManager&>(*core.bgm);
    add(bgm, 1);
    bgm.playStates[1] = 2;
    bgm.setGain(1, 0, 600, 0);
    // The query finds the background music through this handle, so it must be the one added above.
    core.bgmHandle = 1;
    add(f.se(), 5);
    add(f.se(), 6);
    f.se().playStates[5] = 1;
    f.se().setGain(6, 0, 250, 0);
    // Names and handles run in opposite orders on purpose: "click" has handle 5 and "voice" 6. The
    // listing goes by name, so "click" is entry 0.
    core.seChannels = {{"voice", 6}, {"click", 5}};

    f.var({{"system", "get_sound_info"}, {"name", "s"}});
    // The play state is passed on as a number: the 2 set above comes back as 2 and is not reduced
    // to 1.
    EXPECT_EQ(f.vars().getInt("s.playing"), 2);
    EXPECT_EQ(f.vars().getInt("s.gain"), 600);
    EXPECT_EQ(f.vars().getInt("s.size"), 2);
    EXPECT_EQ(f.vars().getString("s.0.id"), "click");
    EXPECT_EQ(f.vars().getInt("s.0.playing"), 1);
    // No gain was set for handle 5, so this is the value a sound starts with. Likewise "voice" has
    // no play state set and reports 0 below.
    EXPECT_EQ(f.vars().getInt("s.0.gain"), 1000);
    EXPECT_EQ(f.vars().getString("s.1.id"), "voice");
    EXPECT_EQ(f.vars().getInt("s.1.playing"), 0);
    EXPECT_EQ(f.vars().getInt("s.1.gain"), 250);
    EXPECT_EQ(f.vars().getInt("s.1.pan"), 0);

    f.var({{"system", "get_sound_info"}, {"name", "v"}, {"id", "voice"}});
    EXPECT_EQ(f.vars().getInt("v.gain"), 250);
    // An unknown channel counts as not playing: "playing" is written as 0, but no gain is. The
    // find calls show that the 0 was really stored.
    f.var({{"system", "get_sound_info"}, {"name", "never"}, {"id", "bang"}});
    EXPECT_EQ(f.vars().getInt("never.playing"), 0);
    EXPECT_NE(f.vars().find("never.playing"), nullptr);
    EXPECT_EQ(f.vars().find("never.gain"), nullptr);
}

// A game folder (the current directory) and a save folder below a fresh
// temporary directory.
struct FolderFixture {
    // The current directory is saved before the body changes it. It belongs to the whole process,
    // so the tests after this one depend on getting it back.
    FolderFixture() : saved(fs::current_path())
    {
        // The process id and the test's name keep test processes that run side by side apart.
        // current_test_info is null outside a running test, so the fixture can only be made inside
        // one.
        root = fs::temp_directory_path() / ("tolvane-query-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name; its files would change
        // what the queries find.
        fs::remove_all(root);
        fs::create_directories(root / "game");
        fs::create_directories(root / "save");
        fs::current_path(root / "game");
    }
    ~FolderFixture()
    {
        // The process leaves the folder before it is deleted; otherwise its current directory
        // would be one that is being removed.
        fs::current_path(saved);
        fs::remove_all(root);
    }
    static void write(const fs::path& path, const std::string& bytes)
    {
        // The stream is a temporary and closes at the end of the statement, so the bytes are in
        // the file when write returns. Binary mode keeps them unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string saveFolder() const { return (root / "save").string(); }
    fs::path saved;
    fs::path root;
};

TEST(VarQueries, FileExistsLooksInTheSaveFolderByName)
{
    FolderFixture folders;
    FolderFixture::write(folders.root / "game" / "data.txt", "x");
    FolderFixture::write(folders.root / "save" / "slot1.dat", "x");
    // Archives are found from the game folder with or without "save".
    CPackWriter archive;
    archive.addMember("packed.dat", "x");
    // The result of write is true on failure, hence ASSERT_FALSE. Without the archive the
    // "packed.dat" cases would have nothing to find.
    ASSERT_FALSE(archive.write((folders.root / "game" / "root.pfs").string())) << archive.getError();
    TagFixture f({{"main.iet", "[wait time=1]"}}, {{"SaveDataPath", folders.saveFolder()},
                                                   {"GameDataPath", (folders.root / "game").string()}});
    // The pack cache outlives a fixture. It is emptied here so that no archive of an earlier test
    // answers, and again at the end because root.pfs is deleted with the folder.
    clearPackCache();
    setRootArchivePath("root.pfs");
    struct Case {
        const char* system;
        const char* file;
        const char* save;
        int expected;
    } cases[] = {
        {"file_exists", "packed.dat", "1", 1},
        {"file_exists", "packed.dat", "", 1},
        {"file_exist", "packed.dat", nullptr, 1},
        {"file_exists", "data.txt", nullptr, 1},
        {"file_exist", "data.txt", "0", 1},
        {"file_exists", "slot1.dat", nullptr, 0},
        {"file_exists", "slot1.dat", "1", 1},
        {"file_exist", "data.txt", "1", 0},
        {"file_exists", "missing.txt", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " " + c.file);
        CScriptBlock block = makeBlock("var", {{"system", c.system}, {"name", "out"}, {"file", c.file}});
        // A null entry leaves the attribute out, which is a different input from the empty text in
        // the table. For loose files "save" replaces the game folder and does not add to it: with
        // "1", data.txt is no longer found.
        if (c.save)
            block.setAttribute("save", c.save);
        f.core->tagVar(block, false);
        EXPECT_EQ(f.vars().getInt("out"), c.expected);
        // The current directory must be the same after a lookup in the save folder, since the next
        // case again relies on relative names.
        EXPECT_EQ(fs::current_path(), folders.root / "game");
    }
    clearPackCache();
}

TEST(VarQueries, FileUpdateTimeFormatsTheDateTouchWrote)
{
    FolderFixture folders;
    TagFixture f({{"main.iet", "[wait time=1]"}}, {{"SaveDataPath", folders.saveFolder()},
                                                   {"GameDataPath", (folders.root / "game").string()}});
    // In POSIX notation the sign counts westwards, so JST-9 is nine hours ahead of UTC. The touch
    // command below uses the same zone, which makes the formatted time equal the time it was
    // given.
    TimeZoneScope zone("JST-9");
    // After 2038, so that the time needs 64 bits.
    fs::path file = folders.root / "save" / "slot1.dat";
    FolderFixture::write(file, "x");
    std::string command = "TZ=JST-9 touch -d '2040-05-06 07:08:09' '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    FolderFixture::write(folders.root / "game" / "only-in-game.dat", "x");
    // A missing and an empty format both give the default form. Doubled letters pad to two digits
    // and single ones do not: May is "05" for MM and "5" for M. Once yyyy has been replaced, a
    // further yy stays as plain text.
    struct Case {
        const char* file;
        const char* format;
        const char* expected;
    } cases[] = {
        {"slot1.dat", nullptr, "2040/05/06 07:08:09"},
        {"slot1.dat", "", "2040/05/06 07:08:09"},
        {"slot1.dat", "yy-M-d h:m:s", "40-5-6 7:8:9"},
        {"slot1.dat", "yyyy yy MM", "2040 yy 05"},
        {"slot1.dat", "dd.MM.yyyy hh-mm", "06.05.2040 07-08"},
        {"missing.dat", nullptr, "none"},
        // Relative names are in the save folder, not the game folder.
        {"only-in-game.dat", nullptr, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.format ? c.format : "(no format)"));
        CScriptBlock block =
            makeBlock("var", {{"system", "file_update_time"}, {"name", "out"}, {"file", c.file}, {"noexist", "none"}});
        if (c.format)
            block.setAttribute("format", c.format);
        f.core->tagVar(block, false);
        EXPECT_EQ(f.vars().getString("out"), c.expected);
        EXPECT_EQ(fs::current_path(), folders.root / "game");
    }
    // Without "noexist" a missing file gives the empty text, stored as a string and not as a
    // number.
    f.var({{"system", "file_update_time"}, {"name", "bare"}, {"file", "missing.dat"}});
    EXPECT_EQ(f.vars().getString("bare"), "");
    EXPECT_TRUE(f.vars().find("bare")->isString());
}

TEST(VarQueries, FileCrcAgreesWithZlib)
{
    FolderFixture folders;
    TagFixture f;
    for (const querycases::CrcCase& c : querycases::CRCS) {
        SCOPED_TRACE(c.size);
        std::string bytes(c.size, '\0');
        // The bytes run 3, 10, 17 and so on, and wrap after 255 (i = 36) to 6. The stored
        // checksums belong to exactly this sequence, so the formula and the included table must
        // change together.
        for (size_t i = 0; i < c.size; ++i)
            bytes[i] = static_cast<char>((i * 7 + 3) % 256);
        FolderFixture::write(folders.root / "game" / "data.bin", bytes);
        f.var({{"system", "file_crc"}, {"name", "crc"}, {"file", "data.bin"}});
        char hex[16];
        // "%x" prints lower case without leading zeros, and the tag must do the same: a checksum
        // of 0x00ab12cd is expected as "ab12cd".
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c.crc));
        EXPECT_EQ(f.vars().getString("crc"), hex);
    }
    FolderFixture::write(folders.root / "game" / "empty.bin", "");
    FolderFixture::write(folders.root / "game" / "one.bin", std::string(1, '\x03'));
    // "caps" changes the digits but not the prefix, which stays "0x". A missing file gives the
    // empty text even with "zerox", while an empty file has the checksum 0.
    struct Case {
        const char* file;
        Attributes flags;
        const char* expected;
    } cases[] = {
        {"empty.bin", {}, "0"},
        {"empty.bin", {{"zerox", "1"}}, "0x0"},
        {"one.bin", {}, "4b0bbe37"},
        {"one.bin", {{"caps", "1"}}, "4B0BBE37"},
        {"one.bin", {{"zerox", "1"}, {"caps", "1"}}, "0x4B0BBE37"},
        {"one.bin", {{"zerox", "0"}, {"caps", "0"}}, "4b0bbe37"},
        {"missing.bin", {{"zerox", "1"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CScriptBlock block = makeBlock("var", c.flags);
        block.setAttribute("system", "file_crc");
        block.setAttribute("name", "crc");
        block.setAttribute("file", c.file);
        f.core->tagVar(block, false);
        EXPECT_EQ(f.vars().getString("crc"), c.expected);
    }
}

TEST(VarQueries, ExeParametersAreWrittenByKey)
{
    {
        // The inner block ends this fixture before the one without arguments is made. "fsr" has an
        // empty value and must still become a variable, so it is looked up with find.
        TagFixture f({{"main.iet", "[wait time=1]"}},
                     {{"ApplicationArguments", CDynamicVariables::StringMap{{"debug", "1"}, {"fsr", ""}}}});
        f.var({{"system", "get_exe_parameter"}, {"name", "arg"}});
        EXPECT_EQ(f.vars().getString("arg.debug"), "1");
        EXPECT_NE(f.vars().find("arg.fsr"), nullptr);
        EXPECT_EQ(f.vars().find("arg.size"), nullptr);
    }
    TagFixture none;
    none.var({{"system", "get_exe_parameter"}, {"name", "arg"}});
    std::map<std::string, std::string> all;
    none.vars().copyToMap(all);
    // rfind from position 0 can only match at the very start, so this is a prefix test:
    // "arg.debug" would give 0, "my.arg.x" gives npos.
    for (const auto& [key, value] : all)
        EXPECT_NE(key.rfind("arg.", 0), 0u) << key;
}

TEST(VarQueries, FontListsKeepVerticalFacesApart)
{
    TagFixture f;
    // The installed fonts differ between machines, so the test compares listings with each other
    // and names no face.
    auto listing = [&f](Attributes flags) {
        CScriptBlock block = makeBlock("var", flags);
        block.setAttribute("system", "get_font");
        block.setAttribute("name", "font");
        f.core->tagVar(block, false);
        std::set<std::string> out;
        int32_t size = f.vars().getInt("font.size");
        for (int32_t i = 0; i < size; ++i)
            out.insert(f.vars().getString("font." + std::to_string(i)));
        // The set drops repeated names, so an equal count shows that no face was listed twice.
        EXPECT_EQ(out.size(), static_cast<size_t>(size));
        return out;
    };
    std::set<std::string> all = listing({});
    for (const std::string& face : all)
        EXPECT_NE(face[0], '@');
    for (const std::string& face : listing({{"vertical", "1"}}))
        EXPECT_EQ(face[0], '@');
    EXPECT_EQ(listing({{"vertical", "0"}}), all);
    // The monospace listing must be a part of the horizontal one. A machine without such fonts
    // gives an empty listing, which also passes.
    for (const std::string& face : listing({{"monospace", "1"}}))
        EXPECT_TRUE(all.count(face)) << face;
}

} // namespace
