// Jumps, calls and returns, handler blocks, the play-mode switches and the
// core's input object.

#include "tests/core/CoreTestSupport.h"

#include "graphics/CTolvaneLayer.h"

#include <gtest/gtest.h>

using namespace coretest;

namespace {

// A label takes the index of the block that follows it. "here" stands after block a, so it is
// index 1, and "entry" stands before the first block of its file, so it is index 0. The caret
// checks below rest on these numbers.
const std::map<std::string, std::string> FILES = {
    {"main.iet", CBinaryScenario().block("a", 1).label("here").block("b", 2).block("c", 3).bytes()},
    {"sub.iet", CBinaryScenario().label("entry").block("s", 1).bytes()},
};

// initialize() boots main.iet and returns false on success, the convention that jump, call,
// returnFromCall and loadScenario follow too. Each fixture owns its own core, so a test that needs
// a fresh caret and call stack makes another fixture.
struct FlowFixture : CoreFixture {
    FlowFixture() : CoreFixture({{"ini.Boot", std::string("main.iet")}}, FILES) { EXPECT_FALSE(core->initialize(false)); }
};

// An empty file name means the file the caret is in. Status and reserved tags are dirtied first,
// because a jump that succeeds must set the caret running and drop queued tags, while a failed one
// returns true and leaves the file and index alone.
TEST(Flow, JumpReplacesTheCaretAndFailsWithoutMovingIt)
{
    FlowFixture f;
    CTolvane& core = *f.core;
    core.caret.setStatus(CTolvane::STATUS_STOP);
    core.caret.reservedTags.emplace_back("x");
    EXPECT_FALSE(core.jump(CScenarioFile(""), CScenarioLabel("here")));
    EXPECT_EQ(core.caret.file, "main.iet");
    EXPECT_EQ(core.caret.index, 1);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_RUN);
    EXPECT_TRUE(core.caret.reservedTags.empty());
    // Both failures are tried from index 1, so a caret reset to 0 by a failed lookup would show.
    EXPECT_TRUE(core.jump(CScenarioFile(""), CScenarioLabel("missing")));
    EXPECT_TRUE(core.jump(CScenarioFile("nofile"), CScenarioLabel("")));
    EXPECT_EQ(core.caret.index, 1);
    // The name is resolved to "sub.iet" before it reaches the caret, and an empty label means the
    // start of the file.
    EXPECT_FALSE(core.jump(CScenarioFile("sub"), CScenarioLabel("")));
    EXPECT_EQ(core.caret.file, "sub.iet");
    EXPECT_EQ(core.caret.index, 0);
}

// A call pushes the caller's caret and opens one variable scope, and the return undoes both. The
// index and status are set to unusual values first, so the test sees that the whole caret comes
// back and not just the file.
TEST(Flow, CallAndReturnKeepTheCallersContextAndScope)
{
    FlowFixture f;
    CTolvane& core = *f.core;
    core.caret.index = 2;
    core.caret.setStatus(CTolvane::STATUS_WAIT);
    EXPECT_FALSE(core.call(CScenarioFile("sub.iet"), CScenarioLabel("entry"), false));
    EXPECT_EQ(core.callStack.size(), 1u);
    EXPECT_EQ(core.variables->getScopeCount(), 1u);
    EXPECT_EQ(core.caret.file, "sub.iet");
    // The target is looked up in full before anything is pushed for good: a missing label leaves
    // the stack at one entry, so the next return still goes to main.iet.
    EXPECT_TRUE(core.call(CScenarioFile("sub.iet"), CScenarioLabel("nowhere"), false));
    EXPECT_EQ(core.callStack.size(), 1u);
    EXPECT_FALSE(core.returnFromCall());
    EXPECT_EQ(core.caret.file, "main.iet");
    EXPECT_EQ(core.caret.index, 2);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_WAIT);
    EXPECT_EQ(core.variables->getScopeCount(), 0u);
    // With an empty call stack there is nowhere to return to, and that is reported as a failure.
    EXPECT_TRUE(core.returnFromCall());
}

// rclickDepth counts the calls made inside the routine. The nested call raises it from 0 to 1, so
// the first return only leaves that call, and the second one leaves the routine itself and writes
// exactly one save.
TEST(Flow, LeavingTheRightClickRoutineSavesTheGlobals)
{
    FlowFixture f;
    CTolvane& core = *f.core;
    // The runner enters the routine with a call, then marks it.
    core.call(CScenarioFile("sub.iet"), CScenarioLabel(""), false);
    core.inRclickRoutine = true;
    core.rclickDepth = 0;
    core.call(CScenarioFile("sub.iet"), CScenarioLabel("entry"), false);
    EXPECT_EQ(core.rclickDepth, 1);
    size_t before = f.saves().size();
    core.returnFromCall();
    EXPECT_TRUE(core.inRclickRoutine);
    EXPECT_EQ(f.saves().size(), before);
    core.returnFromCall();
    EXPECT_FALSE(core.inRclickRoutine);
    EXPECT_EQ(core.caret.file, "main.iet");
    EXPECT_EQ(f.saves().size(), before + 1);
}

// Each case starts at index 2 of main.iet, a place no target shares, so an unmoved caret can be
// told from a jump. The columns after the attributes are the result, the caret's file and index,
// the depth of the call stack and the name of the queued tag.
TEST(Flow, HandlerBlocksJumpCallOrQueueTheirHandlerTag)
{
    struct Case {
        const char* what;
        CScriptBlock::Attributes attributes;
        bool result;
        const char* file;
        int32_t index;
        size_t stack;
        const char* reserved;
    } cases[] = {
        {"label only", {{"label", "here"}}, false, "main.iet", 1, 0, ""},
        {"call", {{"file", "sub.iet"}, {"label", "entry"}, {"call", "1"}}, false, "sub.iet", 0, 1, ""},
        {"call 0 jumps", {{"file", "sub.iet"}, {"call", "0"}}, false, "sub.iet", 0, 0, ""},
        {"handler only", {{"handler", "mytag"}, {"x", "1"}}, false, "", 0, 1, "mytag"},
        {"jump and handler", {{"label", "here"}, {"handler", "after"}}, false, "main.iet", 1, 0, "after"},
        {"bad label", {{"label", "none"}, {"handler", "after"}}, true, "main.iet", 2, 0, ""},
        {"nothing", {{"x", "1"}}, true, "main.iet", 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlowFixture f;
        CTolvane& core = *f.core;
        core.caret.index = 2;
        CScriptBlock block("onclick");
        block.getAttributes() = c.attributes;
        EXPECT_EQ(core.invokeHandler(block), c.result);
        EXPECT_EQ(core.caret.file, c.file);
        EXPECT_EQ(core.caret.index, c.index);
        EXPECT_EQ(core.callStack.size(), c.stack);
        if (*c.reserved) {
            ASSERT_EQ(core.caret.reservedTags.size(), 1u);
            EXPECT_EQ(core.caret.reservedTags[0].getName(), c.reserved);
            // The queued tag takes the handler's name but keeps all attributes of the block,
            // "handler" included.
            EXPECT_EQ(core.caret.reservedTags[0].getAttributes(), block.getAttributes());
        } else {
            EXPECT_TRUE(core.caret.reservedTags.empty());
        }
    }
}

TEST(Flow, TheEventFilterCanSwallowAHandler)
{
    // The label would move the caret to index 1. With either verdict it stays at 0, so the
    // filter's answer replaces the jump: 2 gives true and 1 gives false.
    for (auto [verdict, result] : {std::pair{2, true}, std::pair{1, false}}) {
        FlowFixture f;
        f.lua().eventVerdict = verdict;
        EXPECT_EQ(f.core->invokeHandler(CScriptBlock("h", "label", "here", 0)), result);
        EXPECT_EQ(f.core->caret.index, 0);
    }
    FlowFixture f;
    // An empty block returns true before the filter is asked.
    EXPECT_TRUE(f.core->invokeHandler(CScriptBlock()));
    EXPECT_TRUE(f.lua().filteredEvents.empty());
}

// Handlers pass through the event filter, so its list of events shows which of them fired and in
// what order.
TEST(PlayModes, SwitchesPublishTheirStateAndFireTheirHandlers)
{
    FlowFixture f;
    CTolvane& core = *f.core;
    core.autoModeInHandler = CScriptBlock("autoin");
    core.autoModeOutHandler = CScriptBlock("autoout");
    core.setAutoMode(true, false); // not allowed
    EXPECT_FALSE(core.autoModeOn);
    core.setAutoMode(true, true);
    EXPECT_TRUE(core.autoModeOn);
    EXPECT_EQ(core.variables->getInt("s.status.automode"), 1);
    core.setAutoMode(true, true); // already on: nothing fires
    core.caret.deadline = 900;
    core.setAutoMode(false, false);
    // Leaving auto mode drops the pending deadline, here from 900 to 0. The waitTime flag checked
    // further down is what exempts a timed wait.
    EXPECT_EQ(core.caret.deadline, 0u);
    EXPECT_EQ(f.lua().filteredEvents, (std::vector<std::string>{"autoin", "autoout"}));

    // A timed wait keeps its deadline.
    core.setAutoMode(true, true);
    core.caret.deadline = 900;
    core.caret.waitTime = true;
    core.setAutoMode(false, false);
    EXPECT_EQ(core.caret.deadline, 900u);

    core.setCommandSkip(true, false);
    core.setControlSkip(true);
    EXPECT_TRUE(core.commandSkipOn && core.controlSkipOn);
    // Withdrawing the permission also ends both skips that are running, and their variable
    // follows.
    core.setSkipAllowed(false);
    EXPECT_FALSE(core.commandSkipOn || core.controlSkipOn);
    EXPECT_EQ(core.variables->getInt("s.status.commandskip"), 0);
    core.setCommandSkip(true, false);
    core.setControlSkip(true);
    EXPECT_FALSE(core.commandSkipOn || core.controlSkipOn);
    // The second argument starts command skip even while skipping is not allowed.
    core.setCommandSkip(true, true);
    EXPECT_TRUE(core.commandSkipOn);
}

TEST(ClickWaitGlyph, ShownOnceAndHiddenInPlaceOrFollowingTheText)
{
    for (bool homing : {false, true}) {
        SCOPED_TRACE(homing);
        FlowFixture f;
        CTolvane& core = *f.core;
        auto glyph = std::make_shared<CTolvaneLayer>(nullptr, nullptr);
        auto page = std::make_shared<CTolvaneLayer>(nullptr, nullptr);
        core.stage->rootLayer->setChild("glyph", glyph);
        core.stage->rootLayer->setChild("page", page);
        core.stage->rootLayer->flip();
        CGlyphInfo& info = core.glyphInfos[""];
        info.homing = homing;
        info.glyphSet = info.rpGlyphSet = true;
        info.glyphLayer = "glyph";
        info.rpGlyphLayer = "page";
        info.position = TPoint<int>(5, 6);
        glyph->setVisible(false);

        core.showGlyph();
        EXPECT_EQ(core.shownGlyph, "glyph");
        EXPECT_TRUE(glyph->getVisible());
        // The glyph has one parent at a time: the stage's root layer, or glyphHolder under the
        // empty name while it follows the text. Hiding must put it back under its own name, or the
        // next findChild on the stage would miss it.
        EXPECT_EQ(core.stage->rootLayer->findChild("glyph") == glyph, !homing);
        EXPECT_EQ(core.glyphHolder->findChild("") == glyph, homing);
        if (homing) {
            EXPECT_EQ(glyph->getLeft(), 5.0f);
        }
        core.showGlyph(); // once per wait
        core.hideGlyph();
        EXPECT_TRUE(core.shownGlyph.empty());
        EXPECT_FALSE(glyph->getVisible());
        EXPECT_EQ(core.stage->rootLayer->findChild("glyph"), glyph);
        core.hideGlyph();
    }
    // Before a page break the page-end glyph is shown.
    FlowFixture f;
    f.core->glyphInfos[""].rpGlyphSet = true;
    f.core->glyphInfos[""].rpGlyphLayer = "page";
    f.services->files["rp.iet"] = CBinaryScenario().block("rp", 1).bytes();
    ASSERT_FALSE(f.core->jump(CScenarioFile("rp.iet"), CScenarioLabel("")));
    f.core->showGlyph();
    EXPECT_EQ(f.core->shownGlyph, "page");
    // Leaving the click wait hides it.
    f.core->caret.status = CTolvane::STATUS_CLICK_WAIT;
    // The status field was written directly to set the scene; the change has to go through
    // setStatus, which is what hides the glyph.
    f.core->setStatus(CTolvane::STATUS_RUN);
    EXPECT_TRUE(f.core->shownGlyph.empty());
}

TEST(Volumes, MasterVolumesFollowTheVariablesAndStoppedChannelsGo)
{
    FlowFixture f;
    CTolvane& core = *f.core;
    core.variables->setInt("s.bgmvol", 250);
    core.variables->setInt("s.sevol", 0);
    core.seChannels = {{"voice", 3}, {"steps", 4}};
    // Channel 3 reports that it is playing and channel 4 has no state, so applyVolumes keeps
    // "voice" and drops "steps" from the map.
    f.se().playStates[3] = 1;
    core.applyVolumes();
    EXPECT_EQ(core.bgm->getMasterVolume(), 250);
    EXPECT_EQ(core.se->getMasterVolume(), 0);
    EXPECT_EQ(core.seChannels, (std::map<std::string, int32_t>{{"voice", 3}}));
}

TEST(CoreInput, OverridesHoldForOneFrameAndOneFingerStandsForTheLeftButton)
{
    CTolvaneInput input(nullptr);
    input.setOverride(65, CTolvaneInput::OVERRIDE_DOWN | CTolvaneInput::OVERRIDE_DECIDE);
    EXPECT_TRUE(input.isDown(65));
    EXPECT_TRUE(input.isDecide(65));
    EXPECT_FALSE(input.isPush(65));
    input.setOverride(300, CTolvaneInput::OVERRIDE_PUSH);
    EXPECT_TRUE(input.isPush(300));
    input.setOverride(320, CTolvaneInput::OVERRIDE_PUSH); // outside the table
    EXPECT_FALSE(input.isPush(320));
    // Overrides last until the next update, so they must be set again for each frame in which they
    // should count.
    input.update(100);
    EXPECT_FALSE(input.isDown(65));
    EXPECT_FALSE(input.isPush(300));

    // Key 138 is the finger and key 1 the left button: a query for key 1 also looks at key 138,
    // kind by kind, so a down edge does not answer for an up edge.
    input.setOverride(138, CTolvaneInput::OVERRIDE_DOWN_EDGE);
    EXPECT_TRUE(input.isDownEdge(1));
    EXPECT_FALSE(input.isUpEdge(1));
    // An override of key 1 answers, and a false answer still asks key 138.
    input.setOverride(1, CTolvaneInput::OVERRIDE_PUSH);
    EXPECT_TRUE(input.isPush(1));
    EXPECT_TRUE(input.isDownEdge(1));
    EXPECT_FALSE(input.isDecide(1));

    EXPECT_FALSE(input.isActive());
    input.setGlobalCapture(true);
    EXPECT_TRUE(input.isActive());
}

} // namespace
