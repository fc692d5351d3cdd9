// Construction, initialisation, reset and teardown of the engine core.

#include "tests/core/CoreTestSupport.h"

#include "graphics/CTolvaneLayer.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "media/CVorbisLoader.h"
#include "media/CWaveLoader.h"

#include <gtest/gtest.h>

using namespace coretest;

namespace {

// Counts the recorded calls of one kind for one file name; the comparison adds 0 or 1. The reset
// test compares two such counts to show that nothing was loaded in between.
size_t countCalls(const CTolvane& core, CRecordingSaveData::CCall::Kind kind, const std::string& file)
{
    size_t n = 0;
    for (const CRecordingSaveData::CCall& call : saveCalls(core))
        n += call.kind == kind && call.file == file;
    return n;
}

// Compares the complete list, so a part made twice, left out or moved fails the test. A part that
// needs another, such as the backlog with the stage, has to come after it.
TEST(CoreObject, ConstructionMakesThePartsInOrder)
{
    CoreFixture f;
    const std::vector<std::string> expected = {
        "input",        "touch",      "stage",        "keyConfig",          "variables",
        "backlog",      "saveData",   "lua",          "dialog",             "soundLoaders",
        "httpClient",   "soundPlayerFactory",         "vorbisLoader",       "waveLoader",
        "soundManager", "soundManager"};
    EXPECT_EQ(f.services->made, expected);
    const auto& loaders = f.core->soundLoaders->getLoaders();
    ASSERT_EQ(loaders.size(), 2u);
    // The order of the loaders is fixed too: Vorbis first, wave second.
    EXPECT_NE(std::dynamic_pointer_cast<CVorbisLoader>(loaders[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<CWaveLoader>(loaders[1]), nullptr);
    // The input made first is the one layers and the key configuration reach.
    EXPECT_EQ(CInputBase::getCurrent(), f.core->input.get());
    EXPECT_NE(f.core->glyphHolder, nullptr);
    EXPECT_TRUE(f.core->skipAllowed);
    EXPECT_EQ(f.core->rclickFile, "rclick.iet");
    EXPECT_EQ(f.core->backlogName, "backlog");
    EXPECT_TRUE(f.core->caret.file.empty());
}

// Sets fields to values that differ from the start state first, so each check below shows that
// initialize wrote the field and did not just find it right.
TEST(CoreObject, InitializeAtBootSetsTheStartState)
{
    CoreFixture f;
    CTolvane& core = *f.core;
    // Left over from another platform in the global save.
    core.variables->setString("s.iphonemodel", "x");
    core.macroFiles = {"other.iet"};
    core.autoModeAllowed = true;
    core.skipAllowed = false;
    core.alreadyReadOn = false;
    core.rclickFile = "menu.iet";
    core.debugSkipTarget = 7;
    core.luaOnEnterFrame = "frame";
    // Kept for comparison: initialize replaces the bgm manager by a new one and does not merely
    // reset it.
    auto oldBgm = core.bgm;

    EXPECT_FALSE(core.initialize(false));

    EXPECT_EQ(core.macroFiles, std::vector<std::string>{"macro.iet"});
    EXPECT_FALSE(core.autoModeAllowed);
    EXPECT_TRUE(core.skipAllowed);
    EXPECT_TRUE(core.alreadyReadOn);
    EXPECT_EQ(core.rclickFile, "rclick.iet");
    EXPECT_EQ(core.debugSkipTarget, 0);
    EXPECT_TRUE(core.luaOnEnterFrame.empty());
    EXPECT_NE(core.bgm, oldBgm);
    EXPECT_EQ(core.caret.file, "main.iet");
    EXPECT_EQ(core.caret.index, 0);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_RUN);
    for (const char* name : {"s.bgmvol", "s.sevol", "s.videovol", "s.automodewait"})
        EXPECT_EQ(core.variables->getInt(name), 1000) << name;
    EXPECT_EQ(core.variables->getInt("s.savedataversion"), 1003);
    // The variable is removed altogether, not emptied, so a script cannot find it.
    EXPECT_EQ(core.variables->find("s.iphonemodel"), nullptr);
    // The global saves are read in this order, without saving first.
    const auto& calls = saveCalls(core);
    // Stops the test here if there are fewer than two calls, because the next lines index them.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].file, "saveg.dat");
    EXPECT_FALSE(calls[0].first);
    EXPECT_EQ(calls[1].file, "system.dat");
    // One stack under the empty name and one for the backlog, each starting with a single entry.
    ASSERT_EQ(core.fontStacks.size(), 2u);
    EXPECT_EQ(core.fontStacks[""].size(), 1u);
    EXPECT_EQ(core.fontStacks["backlog"].size(), 1u);
    EXPECT_NE(core.stage->currentMessageLayer, nullptr);
    EXPECT_EQ(core.bgm->getMasterVolume(), 1000);
}

// The reset case, initialize(true), against the boot case above. User settings and window button
// handlers live on, while handlers set by the script, the call stack and the key configuration
// start afresh.
TEST(CoreObject, ResetKeepsVolumesAndWindowButtonsAndReloadsFromTheCache)
{
    CoreFixture f;
    CTolvane& core = *f.core;
    ASSERT_FALSE(core.initialize(false));
    // 500 and 300 differ from the 1000 set at boot, so a reset that wrote the defaults again would
    // be noticed.
    core.variables->setInt("s.bgmvol", 500);
    core.variables->setInt("s.automodewait", 300);
    core.windowButtonHandlers[3] = CScriptBlock("jump", "label", "close", 1);
    core.defaultWindowButtonHandler = CScriptBlock("call", "file", "x.iet", 2);
    core.hideInHandler = CScriptBlock("jump", "label", "a", 3);
    core.dirChangeHandler = CScriptBlock("jump", "label", "b", 4);
    core.pushKeyHandlers[32] = CScriptBlock("jump");
    core.callStack.push_back(CCaret("main.iet", 1));
    core.caret.setStatus(CTolvane::STATUS_STOP);
    // Both counts are taken after the first initialize. They must not grow: the boot scenario
    // comes from the cache, and the global save is not read again.
    size_t readsBefore = f.services->reads.size();
    size_t loadsBefore = countCalls(core, CRecordingSaveData::CCall::LOAD, "saveg.dat");
    CTolvaneKeyConfig* oldKeys = core.keyConfig.get();

    EXPECT_FALSE(core.initialize(true));

    EXPECT_EQ(core.variables->getInt("s.bgmvol"), 500);
    EXPECT_EQ(core.variables->getInt("s.automodewait"), 300);
    // The volume is also applied to the bgm manager, not just kept in the variable.
    EXPECT_EQ(core.bgm->getMasterVolume(), 500);
    EXPECT_EQ(countCalls(core, CRecordingSaveData::CCall::LOAD, "saveg.dat"), loadsBefore);
    EXPECT_EQ(f.services->reads.size(), readsBefore);
    EXPECT_EQ(core.windowButtonHandlers.size(), 1u);
    EXPECT_EQ(core.defaultWindowButtonHandler.getName(), "call");
    EXPECT_TRUE(core.hideInHandler.getName().empty());
    EXPECT_TRUE(core.dirChangeHandler.getName().empty());
    EXPECT_TRUE(core.pushKeyHandlers.empty());
    EXPECT_TRUE(core.callStack.empty());
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_RUN);
    EXPECT_EQ(core.caret.file, "main.iet");
    EXPECT_NE(core.keyConfig.get(), oldKeys);
}

// The caret takes the name under which the file was found, so "main" in the settings becomes
// "main.iet". The fixture's default text holds one tag, hence one block.
TEST(CoreObject, BootNameWithoutExtensionFindsTheScenario)
{
    CoreFixture f({{"ini.Boot", std::string("main")}});
    EXPECT_FALSE(f.core->initialize(false));
    EXPECT_EQ(f.core->caret.file, "main.iet");
    ASSERT_EQ(f.core->getBlockCount("main.iet"), 1);
    EXPECT_EQ(f.core->getBlock("main.iet", 0)->getName(), "wait");
}

// Failure is reported as true, and the missing file leaves no entry in the scenario cache.
TEST(CoreObject, MissingBootScenarioFailsInitialize)
{
    CoreFixture f({{"ini.Boot", std::string("absent")}});
    EXPECT_TRUE(f.core->initialize(false));
    EXPECT_TRUE(f.core->scenarioCache.empty());
}

// The tween lasts 1000 ms and no frame is run, so it cannot finish by itself; the callback fires
// only because initialize ends it.
TEST(CoreObject, InitializeFinishesTheRunningTransition)
{
    CoreFixture f;
    bool finished = false;
    auto* tween = new TTween<float>([](float) {}, 0.0f, 1.0f, 1000, 0);
    tween->setFinishCallback([&] { finished = true; });
    f.core->transitionTween = registerTween(tween);
    f.core->initialize(true);
    EXPECT_TRUE(finished);
    // 0 means that no transition is running.
    EXPECT_EQ(f.core->transitionTween, 0);
    // This fixture has no frame driver to clear the tweens, so the test does it before the next
    // one starts.
    clearTweens();
}

TEST(CoreObject, InitializeLeavesAvoidMode)
{
    // Its picture's name is cleared, and without one no key could switch
    // the mode off again: the game would stay hidden and silent.
    CoreFixture f;
    ASSERT_FALSE(f.core->initialize(false));
    f.core->avoidFile = "avoid.png";
    // Needs a picture name first. The assertion after it makes sure the mode was really on, or the
    // checks after the reset would prove nothing.
    f.core->setAvoid(true);
    ASSERT_TRUE(f.core->se->isMuted());
    f.core->initialize(true);
    EXPECT_FALSE(f.core->avoidOn);
    EXPECT_TRUE(f.core->avoidFile.empty());
    EXPECT_FALSE(f.core->stage->avoidLayer);
    EXPECT_FALSE(f.core->se->isMuted());
    EXPECT_FALSE(f.core->bgm->isMuted());
    EXPECT_EQ(f.core->variables->getInt("s.status.avoid"), 0);
}

// Under Shift_JIS the two strings convert into each other, four bytes to six. Under UTF-8 both
// directions pass the bytes through, even the Shift_JIS bytes, which are not valid UTF-8.
TEST(CoreObject, Utf8ConversionFollowsTheCharset)
{
    const std::string sjis = "\x82\xa0\x8a\xbf"; // あ漢
    const std::string utf8 = "\xe3\x81\x82\xe6\xbc\xa2";
    {
        // Made before the fixture, so the charset is in force from the core's construction until
        // after its destruction.
        CharsetScope charset(CHARSET_SHIFT_JIS);
        CoreFixture f;
        EXPECT_EQ(f.core->toUtf8(sjis), utf8);
        EXPECT_EQ(f.core->fromUtf8(utf8), sjis);
    }
    {
        CharsetScope charset(CHARSET_UTF8);
        CoreFixture f;
        EXPECT_EQ(f.core->toUtf8(sjis), sjis);
        EXPECT_EQ(f.core->fromUtf8(utf8), utf8);
    }
}

} // namespace
