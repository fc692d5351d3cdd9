// The flow tags: tags built from data, stop, jump, call, return and exit,
// the internal jump, Lua calls and native plug-ins from the game folder.

#include "tests/core/tags/TagTestSupport.h"

#include "core/script/CTolvaneParser.h"
#include "graphics/CStage.h"

#include "platform/OsHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

using namespace tagtest;

namespace {

// sub.iet gives jump and call a second file to reach by name and label, and holds a return of its
// own. In main.iet the label stands between two probes whose "at" values differ, so a hit tells
// from which side the run came.
std::map<std::string, std::string> flowFiles()
{
    CBinaryScenario main;
    main.block("probe", 1, {{"at", "start"}}).label("here").block("probe", 3, {{"at", "here"}});
    main.block("@", 4);
    CBinaryScenario sub;
    sub.label("entry").block("probe", 1, {{"at", "sub"}}).block("return", 2);
    return {{"main.iet", main.bytes()}, {"sub.iet", sub.bytes()}};
}

struct FlowTagFixture : TagFixture {
    // The base class builds the core from both scenarios before this body runs, so the probe can
    // be installed on it here. As a member of the derived struct the probe is destroyed before the
    // core, so no tag may run during teardown.
    FlowTagFixture() : TagFixture(flowFiles()) { probe.install(*core); }
    CTagProbe probe;
};

// Where a core stands: enough to tell two tags' effects apart.
struct Position {
    std::string file;
    int32_t index;
    STATUS status;
    size_t stack;
    size_t scopes;
    // Compares every field, so a tag that leaves the caret alone but grows the call stack still
    // counts as a difference.
    bool operator==(const Position&) const = default;
};

// Takes only the sizes of the call stack and of the variable scopes. Two cores that pushed
// different return places therefore compare equal as long as the depth is the same.
Position positionOf(CTolvane& core)
{
    return {core.caret.file, core.caret.index, core.caret.status, core.callStack.size(),
            core.variables->getScopeCount()};
}

// Runs each case on two fresh cores, once through "tag" with its data and once as the tag itself,
// and compares where both end up.
TEST(FlowTags, ATagBuiltFromDataActsAsTheTagWritten)
{
    // The data is a tag name followed by keys and values in turn, so "jump,label,here" becomes
    // jump with label="here". A name alone, as in "jump", is a tag without attributes.
    struct Case {
        const char* data;
        const char* name;
        Attributes attributes;
    } cases[] = {
        {"jump,label,here", "jump", {{"label", "here"}}},
        {"jump,file,sub,label,entry", "jump", {{"file", "sub"}, {"label", "entry"}}},
        {"call,file,sub.iet,label,entry", "call", {{"file", "sub.iet"}, {"label", "entry"}}},
        {"jump", "jump", {}},
        {"jump,label,nowhere", "jump", {{"label", "nowhere"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        FlowTagFixture built;
        // Index 2 lies away from the first block, so the bare jump, which goes to index 0, shows
        // up as a move.
        built.core->caret.index = 2;
        built.run("tag", {{"data", c.data}});
        FlowTagFixture direct;
        direct.core->caret.index = 2;
        direct.core->executeTag(false, makeBlock(c.name, c.attributes));
        EXPECT_EQ(positionOf(*built.core), positionOf(*direct.core));
        // Compares only whether something was reported, not the wording. The jump to "nowhere" is
        // the case that must report on both sides.
        EXPECT_EQ(built.takeOutput().empty(), direct.takeOutput().empty());
    }
}

TEST(FlowTags, ATagBuiltFromDataNeedsANameAndPairs)
{
    CharsetScope charset(CHARSET_UTF8);
    FlowTagFixture f;
    f.core->caret.index = 2;
    f.run("tag", {{"data", "jump,label"}}, 5);
    EXPECT_EQ(f.takeOutput(), "main.iet(5): [tag data=\"jump,label\"] パラメータが不正です。\n");
    EXPECT_EQ(f.core->caret.index, 2);
    // A comma after a backslash stays in the value; a repeated key keeps
    // the last value.
    f.run("tag", {{"data", "probe,at,a\\,b,at,c\\,d"}});
    // One hit, not two: both "at" pairs belong to a single probe block. The doubled backslash is
    // one backslash in the data, so the values read "a,b" and then "c,d", and the second replaces
    // the first.
    ASSERT_EQ(f.probe.hits.size(), 1u);
    EXPECT_EQ(f.probe.values("at"), std::vector<std::string>{"c,d"});
    EXPECT_EQ(f.probe.hits[0].block.getLine(), 0);
    // A replay runs the built tag as a replay; its values are resolved.
    f.vars().setString("who", "Ann");
    CScriptBlock block = makeBlock("tag", {{"data", "probe,at,$who"}});
    // The handler is called directly with its replay argument set. The probe notes the flag it was
    // run with, so the hit shows that "tag" hands the flag on to the tag it builds.
    f.core->tagTag(block, true);
    ASSERT_EQ(f.probe.hits.size(), 2u);
    EXPECT_TRUE(f.probe.hits[1].replay);
    // An empty data names the empty tag, which the dispatcher passes over.
    f.run("tag", {{"data", ""}});
    EXPECT_EQ(f.probe.hits.size(), 2u);
    EXPECT_EQ(f.core->caret.index, 2);
}

// Tries both tags with an unknown label and with an unknown file. Comparing the whole position
// also proves that a failed call leaves no entry on the call stack and no extra scope.
TEST(FlowTags, JumpAndCallReportTargetsNotFoundAndStayPut)
{
    CharsetScope charset(CHARSET_UTF8);
    for (const char* name : {"jump", "call"}) {
        for (Attributes target : {Attributes{{"label", "nowhere"}}, Attributes{{"file", "none.iet"}}}) {
            SCOPED_TRACE(name);
            FlowTagFixture f;
            f.core->caret.index = 2;
            Position before = positionOf(*f.core);
            CScriptBlock block = makeBlock(name, target, 7);
            f.core->executeTag(false, block);
            EXPECT_EQ(positionOf(*f.core), before);
            EXPECT_EQ(f.takeOutput(), "main.iet(7): " + block.toTagText() + " 指定された場所は見つかりません。\n");
        }
    }
}

TEST(FlowTags, JumpWithoutTargetGoesToTheFirstBlockOfTheFile)
{
    FlowTagFixture f;
    f.run("jump", {{"file", "sub"}, {"label", "entry"}});
    // The first jump only brings the caret into sub.iet. The index is then moved off the start by
    // hand, so that the 0 expected below can come only from the bare jump.
    f.core->caret.index = 2;
    f.run("jump", {});
    EXPECT_EQ(f.core->caret.file, "sub.iet");
    EXPECT_EQ(f.core->caret.index, 0);
    EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_RUN);
}

// The call stack decides what return does: with an entry on it the caller goes on, without one the
// game ends just as with exit.
TEST(FlowTags, ReturnContinuesAfterTheCallOrEndsTheGame)
{
    FlowTagFixture f;
    CTolvane& core = *f.core;
    core.caret.index = 2;
    f.run("call", {{"file", "sub"}, {"label", "entry"}});
    EXPECT_EQ(core.caret.file, "sub.iet");
    size_t saves = f.saves().size();
    f.run("return", {});
    // The index is that of the call itself, 2, and the stack and scope counts are back at zero.
    EXPECT_EQ(positionOf(core), (Position{"main.iet", 2, CTolvane::STATUS_RUN, 0, 0}));
    // A return to a caller must leave no trace of ending the game: the variable is not even
    // created, and no save is written.
    EXPECT_EQ(core.variables->find("s.status.fullscreenatexit"), nullptr);
    EXPECT_EQ(f.saves().size(), saves);

    // The outermost return and exit end the game and write the globals even
    // when no variable changed.
    for (const char* name : {"return", "exit"}) {
        SCOPED_TRACE(name);
        FlowTagFixture g;
        g.core->variables->setGlobalChanged(false);
        size_t before = g.saves().size();
        g.run(name, {});
        EXPECT_EQ(g.core->caret.status, CTolvane::STATUS_EXIT);
        EXPECT_EQ(g.core->variables->getInt("s.status.fullscreenatexit"), 0);
        ASSERT_EQ(g.saves().size(), before + 1);
        // A save without a file name and with its second flag set is what writing the globals
        // alone looks like in this record.
        EXPECT_TRUE(g.saves().back().second);
        EXPECT_EQ(g.saves().back().file, "");
    }
}

// All three tags would otherwise change the status and write a save, so an unchanged status and an
// unchanged number of saves together show that the lock stops both effects.
TEST(FlowTags, ExitCallAndStopChangeNothingWhileLocked)
{
    for (const char* name : {"return", "exit", "stop"}) {
        SCOPED_TRACE(name);
        FlowTagFixture f;
        f.core->caret.status = CTolvane::STATUS_LOCKED;
        size_t saves = f.saves().size();
        f.run(name, {});
        EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_LOCKED);
        EXPECT_EQ(f.saves().size(), saves);
    }
}

TEST(FlowTags, StopAutosavesUnlessSkippingAndEndsAutoMode)
{
    // Mode 2 saves to autosave.dat, mode 0 still saves but names no file, and skipping in mode 2
    // suppresses the save. The flag stopByStop has no bearing on the save; it decides whether auto
    // mode ends.
    struct Case {
        int32_t autosaveMode;
        bool skipping;
        bool stopByStop;
        const char* savedFile; // null: no save
    } cases[] = {
        {2, false, true, "autosave.dat"},
        {0, false, true, ""},
        {2, true, true, nullptr},
        {2, false, false, "autosave.dat"},
    };
    for (const Case& c : cases) {
        // The trace shows the mode times ten plus the skip flag, so mode 2 while skipping reads
        // 21. The first and the last case both read 20, since stopByStop is not part of the
        // number.
        SCOPED_TRACE(c.autosaveMode * 10 + c.skipping);
        FlowTagFixture f;
        CTolvane& core = *f.core;
        core.autosaveMode = c.autosaveMode;
        core.commandSkipOn = c.skipping;
        core.stopByStop = c.stopByStop;
        core.autoModeAllowed = true;
        core.autoModeOn = true;
        size_t saves = f.saves().size();
        f.run("stop", {});
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_STOP);
        // The status in force before the stop is kept next to the new one.
        EXPECT_EQ(core.caret.previousStatus, CTolvane::STATUS_RUN);
        if (c.savedFile) {
            ASSERT_EQ(f.saves().size(), saves + 1);
            EXPECT_EQ(f.saves().back().file, c.savedFile);
            EXPECT_FALSE(f.saves().back().first);
        } else {
            EXPECT_EQ(f.saves().size(), saves);
        }
        EXPECT_EQ(core.autoModeOn, !c.stopByStop);
    }
    // Auto mode ends even while locked.
    FlowTagFixture f;
    // stopByStop is not set in this part, so it relies on a fresh core having it on. With the flag
    // off auto mode would survive, as in the last case above.
    f.core->autoModeAllowed = true;
    f.core->autoModeOn = true;
    f.core->caret.status = CTolvane::STATUS_LOCKED;
    f.run("stop", {});
    EXPECT_FALSE(f.core->autoModeOn);
}

// Drives whole frames instead of single tags, since what matters here is that the runner halts at
// the stop and where it goes on.
TEST(FlowTags, StopLeavesTheRunnerUntilAHandlerMovesOn)
{
    CBinaryScenario main;
    main.block("probe", 1, {{"at", "before"}}).block("stop", 2).block("probe", 3, {{"at", "after"}});
    main.label("go").block("probe", 4, {{"at", "handler"}}).block("@", 5);
    TagFixture f({{"main.iet", main.bytes()}});
    CTagProbe probe;
    probe.install(*f.core);
    CFrameDriver driver;
    // The further frames show that the runner stays at the stop and does not creep on to the probe
    // behind it.
    for (int i = 0; i < 3; ++i)
        driver.frame(*f.core, 16);
    EXPECT_EQ(probe.values("at"), std::vector<std::string>{"before"});
    // The handler names the label "go", so the run goes on there and not after the stop. That is
    // why "after" is missing from the hits while "handler" is present.
    f.core->runOrQueueHandler(makeBlock("handler", {{"label", "go"}}));
    driver.frame(*f.core, 16);
    EXPECT_EQ(probe.values("at"), (std::vector<std::string>{"before", "handler"}));
}

// The called file begins with an internal jump to an index it does not have. That must act like
// reaching the end of the file: control returns to main.iet, where "back" is hit, and the probe
// behind the jump never runs.
TEST(FlowTags, TheInternalJumpMovesTheIndexAndOutOfRangeEndsTheFile)
{
    // Two targets lie below the file and one beyond its two blocks. INT32_MIN is also the value
    // from which subtracting even one would overflow.
    for (int32_t target : {-1, INT32_MIN, 100}) {
        SCOPED_TRACE(target);
        CBinaryScenario main;
        main.block("call", 1, {{"file", "sub.iet"}}).block("probe", 2, {{"at", "back"}}).block("@", 3);
        CBinaryScenario sub;
        sub.block(GOTO_TAG, 0, {{INDEX_ATTRIBUTE, std::to_string(target)}}).block("probe", 1, {{"at", "never"}});
        TagFixture f({{"main.iet", main.bytes()}, {"sub.iet", sub.bytes()}});
        CTagProbe probe;
        probe.install(*f.core);
        CFrameDriver driver;
        driver.frame(*f.core, 16);
        driver.frame(*f.core, 16);
        EXPECT_EQ(probe.values("at"), std::vector<std::string>{"back"});
    }
    // Forward and back within the file.
    CBinaryScenario main;
    // Blocks count from 0: the jump is 0, "skipped" is 1 and "target" is 2. The index names the
    // block to run next, so 2 lands on the target itself and not on the one after it.
    main.block(GOTO_TAG, 0, {{INDEX_ATTRIBUTE, "2"}}).block("probe", 1, {{"at", "skipped"}});
    main.block("probe", 2, {{"at", "target"}}).block("@", 3);
    TagFixture f({{"main.iet", main.bytes()}});
    CTagProbe probe;
    probe.install(*f.core);
    CFrameDriver driver;
    driver.frame(*f.core, 16);
    EXPECT_EQ(probe.values("at"), std::vector<std::string>{"target"});
}

TEST(FlowTags, CallluaPassesEveryAttributeAndReportsTheLuaError)
{
    CharsetScope charset(CHARSET_UTF8);
    FlowTagFixture f;
    f.run("calllua", {{"function", "ui.open"}, {"page", "2"}});
    ASSERT_EQ(f.lua().calls.back(), "ui.open");
    // The function name is passed along with the other attributes and is not taken out of them.
    EXPECT_EQ(f.lua().callArguments.back(),
              (std::map<std::string, std::string>{{"function", "ui.open"}, {"page", "2"}}));
    EXPECT_EQ(f.takeOutput(), "");
    // Calls to a name in this set fail with "boom in" and the name. The tag puts its own file,
    // line and text before that message.
    f.lua().failingFunctions.insert("broken");
    f.run("calllua", {{"function", "broken"}}, 9);
    EXPECT_EQ(f.takeOutput(), "main.iet(9): [calllua function=\"broken\"] boom in broken\n");
}

// The plug-in's folder stands for the game folder.
struct GameFolderScope {
    // Native modules are looked up in this folder, so a test that calls one needs the scope alive
    // for as long as its cores run.
    GameFolderScope() { setNativeLibraryFolder(TOLVANE_PLUGIN_DIR); }
    ~GameFolderScope()
    {
        // Unloads the libraries first and then clears the folder, so that neither a loaded plug-in
        // nor the folder carries over to the next test.
        freeNativeLibraries();
        setNativeLibraryFolder("");
    }
};

TEST(FlowTags, CallnativeCallsPlugInsOfTheGameFolderOnly)
{
    // Declared before every fixture in this test, so it is destroyed after them and the plug-in is
    // unloaded only when no core is left to call it.
    GameFolderScope folder;
    const std::string plugin = TOLVANE_PLUGIN_NAME;
    const std::string absolute = std::string(TOLVANE_PLUGIN_DIR) + "/" + plugin;
    // The last part of the folder's path, used to leave the folder and come straight back to the
    // same file. TOLVANE_PLUGIN_DIR must not end in a slash, or filename() would be empty.
    const std::string dir = std::filesystem::path(TOLVANE_PLUGIN_DIR).filename().string();
    struct Case {
        std::string module;
        std::string method;
        std::string expected;
    } cases[] = {
        {plugin, "echo", "echo:hello"},
        {".\\" + plugin, "echo", "echo:hello"},
        {"./" + plugin, "echo", "echo:hello"},
        {plugin, "nothing", ""},
        {plugin, "missing", ""},
        {plugin, "", ""},
        {"missing.so", "echo", ""},
        // Outside the game folder: not loaded, even though the file is there.
        {absolute, "echo", ""},
        {"../" + dir + "/" + plugin, "echo", ""},
        {"..\\" + dir + "\\" + plugin, "echo", ""},
        {"C:" + plugin, "echo", ""},
        // Not looked up on the loader's search path either.
        {"libc.so.6", "getenv", ""},
        {"", "echo", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module + " " + c.method);
        FlowTagFixture f;
        // Starts from "old" so that an expected empty text proves that the tag wrote the result.
        // Without it, a tag that did nothing could not be told from one that cleared the variable.
        f.vars().setString("out", "old");
        f.run("callnative", {{"module", c.module}, {"method", c.method}, {"param", "hello"}, {"result", "out"}});
        EXPECT_EQ(f.vars().getString("out"), c.expected);
        // A module or method that cannot be used prints nothing; the script learns of it only
        // through the empty result.
        EXPECT_EQ(f.takeOutput(), "");
    }
    // Without "result" the text goes under the empty name.
    FlowTagFixture f;
    CScriptBlock block = makeBlock("callnative", {{"module", plugin}, {"method", "echo"}, {"param", "x"}});
    f.core->tagCallnative(block, false);
    EXPECT_EQ(f.vars().getString(""), "echo:x");
}

// A link in the game folder loads nothing, be it to the plug-in outside or
// to a folder that holds it.
TEST(FlowTags, CallnativeLoadsNoPlugInThroughALink)
{
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/tolvane-callnative-XXXXXX";
    const fs::path game = mkdtemp(pattern);
    const std::string plugin = TOLVANE_PLUGIN_NAME;
    // A real copy of the plug-in serves as the control. It is the one module of the four that must
    // load, which shows that the folder is in use and that only the links are refused.
    fs::copy_file(fs::path(TOLVANE_PLUGIN_DIR) / plugin, game / plugin);
    fs::create_symlink(fs::path(TOLVANE_PLUGIN_DIR) / plugin, game / "linked.so");
    fs::create_directory_symlink(TOLVANE_PLUGIN_DIR, game / "out");
    setNativeLibraryFolder(game.string());
    // The directory link is tried with both kinds of slash, so neither spelling gets past the
    // check. Every element must be a std::string, or the type of the list could not be deduced.
    for (const std::string& module : {std::string("linked.so"), "out\\" + plugin, "out/" + plugin, plugin}) {
        SCOPED_TRACE(module);
        FlowTagFixture f;
        f.vars().setString("out", "old");
        f.run("callnative", {{"module", module}, {"method", "echo"}, {"param", "hello"}, {"result", "out"}});
        EXPECT_EQ(f.vars().getString("out"), module == plugin ? "echo:hello" : "");
    }
    // The copied plug-in is unloaded before its file is deleted below.
    freeNativeLibraries();
    setNativeLibraryFolder("");
    // remove_all deletes the links themselves and does not follow them, so the real plug-in folder
    // keeps its files.
    fs::remove_all(game);
}

} // namespace
