// The play state the save data writes and restores: the core's position,
// modes and handlers, and the repair of a position in an edited scenario.

#include "tests/core/CoreTestSupport.h"

#include "core/CTolvaneRunState.h"
#include "foundation/CSerializer.h"

#include <gtest/gtest.h>

#include <map>
#include <type_traits>

using namespace coretest;

namespace {

std::string scenario(const std::vector<std::string>& names)
{
    CBinaryScenario file;
    int32_t line = 1;
    for (const std::string& name : names)
        file.block(name, line++, {{"n", name}});
    return file.label("end").bytes();
}

// Boots a core on main.iet with sub.iet as a second file to call into, and offers a save and a
// load that go through the same saveData methods for both archive forms.
struct PlayStateFixture : CoreFixture {
    PlayStateFixture()
        : CoreFixture({{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                       {"ini.DebugLevel", int32_t(1)}},
                      {{"main.iet", scenario({"a", "b", "c", "d"})}, {"sub.iet", scenario({"s", "t"})}})
    {
        // initialize() returns false on success. The check is not fatal because GoogleTest's
        // ASSERT macros return from the function and cannot be used in a constructor.
        EXPECT_FALSE(core->initialize(false));
    }

    // The archive form is set before anything is written. load() is told the form instead of
    // finding it out, so a test must pass the same value to both.
    std::shared_ptr<CMemory> save(bool sequential)
    {
        CSerializer archive;
        archive.setSequential(sequential);
        core->saveData->saveState(archive, false);
        return archive.finish();
    }
    // The pointer is taken by value, so moving it into the archive leaves the caller's own copy
    // intact. The repair test relies on this to load one save twice.
    void load(std::shared_ptr<CMemory> memory, bool sequential)
    {
        CSerializer archive;
        archive.load(std::move(memory));
        archive.setSequential(sequential);
        core->saveData->loadState(archive);
    }
    ConsoleCapture console;
};

TEST(PlayState, ThePositionModesAndHandlersComeBackInBothArchiveForms)
{
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential);
        PlayStateFixture f;
        CTolvane& core = *f.core;
        // The index is set before the call because the call pushes the caret as the return
        // position: main.iet at 2. The index set afterwards belongs to sub.iet, so the two frames
        // can be told apart after the restore.
        core.caret.index = 2;
        ASSERT_FALSE(core.call(CScenarioFile("sub.iet"), CScenarioLabel(""), false));
        core.caret.index = 1;
        core.caret.setStatus(CTolvane::STATUS_CLICK_WAIT);
        // A value equal to its reset value would come back even if it were never saved. A field
        // added to this list therefore needs a value different from its default.
        core.autoModeAllowed = true;
        core.macroFiles = {"macro.iet", "more.iet"};
        core.rclickFile = "menu.iet";
        core.autosaveMode = 2;
        core.syncSeChannels = {"voice", "se1"};
        core.hideWindowLayers = {"window", "name"};
        core.glyphInfos["msg"].glyphLayer = "ui.glyph";
        core.autoModeIcons["msg"].layer = "ui.auto";
        core.pushKeyHandlers[32] = CScriptBlock("jump", "label", "space", 1);
        core.windowButtonHandlers[2] = CScriptBlock("call", "file", "close.iet", 2);
        core.backlogOutHandler = CScriptBlock("jump", "label", "back", 3);
        core.luaOnEnterFrame = "frame";
        core.luaOnDebugSkipOut = "skipped";
        core.keyConfig->assignKeys(0, {32});
        core.saveData->pageRecords["msg"] = {CScriptBlock("print", "data", "hi", 4)};
        core.saveData->musicPlaying = true;
        core.saveData->musicBlock = CScriptBlock("splay", "file", "bgm.ogg", 5);
        core.defaultFont.size = 40;
        core.defaultFont.face = "Sans,Bold";
        // The stack holds a default font of size 24 below one of size 64, while defaultFont has
        // size 40. Mixing up the two sources on restore would show in the sizes checked below.
        CFontProperty big;
        big.size = 64;
        core.saveData->pageFontStacks["msg"] = {CFontProperty(), big};
        auto memory = f.save(sequential);
        // The restore replays the page and the music; stand-ins take them.
        CTagProbe print;
        print.install(core, "print");
        CTagProbe music;
        music.install(core, "splay");

        // The core is reset, and the status is then set to one that was not saved. A restore that
        // left the status alone would fail the check for the click wait.
        ASSERT_FALSE(core.initialize(true));
        core.caret.setStatus(CTolvane::STATUS_STOP);
        f.load(memory, sequential);

        EXPECT_EQ(core.caret.file, "sub.iet");
        EXPECT_EQ(core.caret.index, 1);
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
        // Fatal, since indexing an empty call stack in the next lines would be undefined.
        ASSERT_EQ(core.callStack.size(), 1u);
        EXPECT_EQ(core.callStack[0].file, "main.iet");
        EXPECT_EQ(core.callStack[0].index, 2);
        EXPECT_TRUE(core.autoModeAllowed);
        EXPECT_EQ(core.macroFiles, (std::vector<std::string>{"macro.iet", "more.iet"}));
        EXPECT_EQ(core.rclickFile, "menu.iet");
        EXPECT_EQ(core.autosaveMode, 2);
        EXPECT_EQ(core.syncSeChannels, (std::vector<std::string>{"voice", "se1"}));
        EXPECT_EQ(core.hideWindowLayers, (std::set<std::string>{"name", "window"}));
        EXPECT_EQ(core.glyphInfos["msg"].glyphLayer, "ui.glyph");
        EXPECT_EQ(core.autoModeIcons["msg"].layer, "ui.auto");
        EXPECT_EQ(core.pushKeyHandlers[32].getAttribute("label"), "space");
        EXPECT_EQ(core.windowButtonHandlers[2].getAttribute("file"), "close.iet");
        EXPECT_EQ(core.backlogOutHandler.getAttribute("label"), "back");
        EXPECT_EQ(core.luaOnEnterFrame, "frame");
        EXPECT_EQ(core.luaOnDebugSkipOut, "skipped");
        EXPECT_EQ(core.keyConfig->getKeys()[0], (std::set<int>{32}));
        EXPECT_EQ(core.saveData->pageRecords["msg"].at(0).getAttribute("data"), "hi");
        EXPECT_TRUE(core.saveData->musicPlaying);
        EXPECT_EQ(core.saveData->musicBlock.getAttribute("file"), "bgm.ogg");
        EXPECT_EQ(core.defaultFont.size, 40);
        EXPECT_EQ(core.defaultFont.face, "Sans,Bold");
        ASSERT_EQ(core.saveData->pageFontStacks["msg"].size(), 2u);
        EXPECT_EQ(core.saveData->pageFontStacks["msg"][0].size, 24);
        EXPECT_EQ(core.saveData->pageFontStacks["msg"][1].size, 64);
        // The restore switches the play modes off.
        EXPECT_FALSE(core.autoModeOn);
        EXPECT_EQ(f.console.output, "");
        // No frame has run since the load, so both hits come from the restore itself.
        EXPECT_EQ(print.values("data"), std::vector<std::string>{"hi"});
        EXPECT_EQ(music.values("file"), std::vector<std::string>{"bgm.ogg"});
    }
}

TEST(PlayState, APositionInAnEditedScenarioIsRepairedOrReported)
{
    PlayStateFixture f;
    CTolvane& core = *f.core;
    core.caret.index = 2; // at "c"
    auto memory = f.save(false);

    // Three blocks were inserted before "c" (which keeps its line number).
    CBinaryScenario edited;
    // With a at 0, b at 1 and x, y, z at 2 to 4, the block "c" moves to index 5. The saved index 2
    // now points at "x", which does not match, so the position must be searched for.
    edited.block("a", 1, {{"n", "a"}}).block("b", 2, {{"n", "b"}});
    edited.block("x", 10).block("y", 11).block("z", 12);
    edited.block("c", 3, {{"n", "c"}}).block("d", 4, {{"n", "d"}});
    f.services->files["main.iet"] = edited.bytes();
    // The core keeps scenarios it has read. Without the reload the saved position would be
    // compared with the old blocks and found unchanged.
    core.reloadScenarios();
    f.load(memory, false);
    EXPECT_EQ(core.caret.index, 5);
    EXPECT_EQ(f.console.output, "ロードデータを自己修復しました file:main.iet index:2->5\n");

    // The saved block is gone altogether.
    f.console.output.clear();
    f.services->files["main.iet"] = scenario({"p", "q", "r"});
    core.reloadScenarios();
    f.load(memory, false);
    EXPECT_EQ(core.caret.index, 2);
    EXPECT_EQ(f.console.output, "ロードデータの自己修復に失敗しました file:main.iet index:2\n");
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_RUN);
}

TEST(PlayState, AStateWithoutKeysLeavesTheResetValues)
{
    PlayStateFixture f;
    f.core->macroFiles = {"x.iet"};
    f.core->luaOnLoad = "gone";
    // An archive finished without any items. Loading it gives macroFiles its reset value
    // macro.iet, not the x.iet set before: the state is reset first, and a missing key leaves that
    // value in place.
    CSerializer empty;
    f.load(empty.finish(), false);
    EXPECT_EQ(f.core->macroFiles, std::vector<std::string>{"macro.iet"});
    EXPECT_TRUE(f.core->luaOnLoad.empty());
    EXPECT_EQ(f.core->caret.file, "main.iet");
    EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_RUN);
}

// The keys the run state's items are saved under, with their uses.
struct CRunStateKeys {
    // A visitor with the interface that walkRunState() calls; it records keys and touches no item.
    // type_identity_t keeps the default out of template deduction, so T comes from the item alone
    // and a string can have a literal as its default.
    template <typename T>
    void item(T&, uint32_t key, const std::type_identity_t<T>&)
    {
        ++uses[key];
    }
    // An item marked NotSaved has no key, so it is accepted and not counted.
    template <typename T>
    void item(T&, CTolvane::NotSaved, const std::type_identity_t<T>&)
    {
    }
    template <typename T>
    void kept(T&, uint32_t key)
    {
        ++uses[key];
    }
    void setting(int32_t&, uint32_t key, const char*) { ++uses[key]; }
    // Reset takes any callable and is not called, so the walk leaves the core's state unchanged.
    template <typename T, typename Reset>
    void custom(T&, uint32_t key, Reset&&)
    {
        ++uses[key];
    }
    template <typename T, typename Reset>
    void custom(T&, CTolvane::NotSaved, Reset&&)
    {
    }
    std::map<uint32_t, int> uses;
};

TEST(PlayState, EveryRunStateItemHasAKeyOfItsOwn)
{
    PlayStateFixture f;
    CRunStateKeys keys;
    f.core->walkRunState(keys);
    // Without this the loop below would pass on an empty walk.
    ASSERT_FALSE(keys.uses.empty());
    // Key 0 is the unkeyed element of a container; a shared key would read
    // one item back into the other in a keyed archive.
    EXPECT_EQ(keys.uses.count(0), 0u);
    for (const auto& [key, uses] : keys.uses)
        EXPECT_EQ(uses, 1) << "key " << key;
}

} // namespace
