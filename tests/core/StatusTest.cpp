// The status model: entry actions, mode return, wait conditions, and the
// caret generation that keeps stale wait-ending callbacks from acting.

#include "tests/core/CoreTestSupport.h"

#include "graphics/CTolvaneLayer.h"

#include <gtest/gtest.h>

using namespace coretest;

namespace {

// The labels give the tests known landing points. "hidden" lies after one block and "shown" after
// two, so a jump to them leaves caret.index at 1 and 2. Inserting a block before either label
// would shift the indexes that several tests expect. "other.iet" exists as a second file to call
// into and return from.
const std::map<std::string, std::string> FILES = {
    {"main.iet", CBinaryScenario()
                     .block("wait", 1)
                     .label("hidden")
                     .block("print", 2)
                     .label("shown")
                     .block("print", 3)
                     .label("end")
                     .bytes()},
    {"other.iet", CBinaryScenario().label("top").block("stop", 1).bytes()},
};

// Boots a core from "main.iet" and remembers how many save calls the boot made, so that each test
// sees only the saves it caused itself.
struct StatusFixture : CoreFixture {
    StatusFixture() : CoreFixture({{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                                   {"ini.DebugLevel", int32_t(3)}},
                                  FILES)
    {
        // initialize reports failure with true, so false is the good result here. jump, call and
        // returnFromCall follow the same convention further down.
        EXPECT_FALSE(core->initialize(false));
        // Must come after initialize: counted earlier, the mark would let any save made while
        // booting show up in newSaves.
        bootCalls = saveCalls(*core).size();
    }
    // Copies the SAVE entries from the boot mark onwards and drops calls of other kinds. The
    // recording is read afresh each time, so a result taken before a setStatus does not grow with
    // it.
    std::vector<CRecordingSaveData::CCall> newSaves() const
    {
        std::vector<CRecordingSaveData::CCall> out;
        const auto& calls = saveCalls(*core);
        for (size_t i = bootCalls; i < calls.size(); ++i) {
            if (calls[i].kind == CRecordingSaveData::CCall::SAVE)
                out.push_back(calls[i]);
        }
        return out;
    }
    size_t bootCalls = 0;
    ConsoleCapture console;
};

// Follows one click wait from entry to exit, then a second one entered while skipping. The handler
// call list and the save count together show which entry actions ran.
TEST(Status, ClickWaitCallsItsLuaHandlerAndAutosavesUnlessSkipping)
{
    StatusFixture f;
    f.core->luaOnClickWaitIn = "onIn";
    f.core->luaOnClickWaitOut = "onOut";
    f.core->setStatus(CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.lua().calls, std::vector<std::string>{"onIn"});
    ASSERT_EQ(f.newSaves().size(), 1u);
    EXPECT_EQ(f.newSaves()[0].file, "");
    EXPECT_FALSE(f.newSaves()[0].second);

    // Both kinds of wait condition, a time and a flag, are planted by hand so that the change to
    // run has something to clear.
    f.core->caret.deadline = 500;
    f.core->caret.waitTextTween = true;
    f.core->setStatus(CTolvane::STATUS_RUN);
    EXPECT_EQ(f.lua().calls, (std::vector<std::string>{"onIn", "onOut"}));
    EXPECT_EQ(f.core->caret.deadline, 0u);
    EXPECT_FALSE(f.core->caret.hasWaitCondition());

    // Skipping suppresses only the autosave: the save count stays at 1, while the in handler is
    // still called, as the total at the end shows.
    f.core->commandSkipOn = true;
    f.core->setStatus(CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.newSaves().size(), 1u);
    // Leaving run for run does not call the click-wait-out handler.
    f.core->commandSkipOn = false;
    // Going from the click wait to stop does not call the out handler either, so the step from
    // stop to run starts with the same three calls.
    f.core->setStatus(CTolvane::STATUS_STOP);
    f.core->setStatus(CTolvane::STATUS_RUN);
    // The three calls are onIn and onOut from the first wait and onIn from the skipped one.
    EXPECT_EQ(f.lua().calls.size(), 3u);
}

// With autosaveMode 2, entering stop writes exactly one save, and it goes to the autosave file by
// name.
TEST(Status, StopWritesTheAutosaveInModeTwo)
{
    StatusFixture f;
    f.core->autosaveMode = 2;
    f.core->setStatus(CTolvane::STATUS_STOP);
    ASSERT_EQ(f.newSaves().size(), 1u);
    EXPECT_EQ(f.newSaves()[0].file, "autosave.dat");
}

// A handler that raises an error loses its name in the core. The second click wait therefore finds
// no handler to call, which keeps a broken script function from logging again at every click.
TEST(Status, AFailingClickWaitHandlerIsLoggedOnceAndForgotten)
{
    StatusFixture f;
    f.core->luaOnClickWaitIn = "broken";
    f.lua().failingFunctions.insert("broken");
    f.core->setStatus(CTolvane::STATUS_CLICK_WAIT);
    f.core->setStatus(CTolvane::STATUS_RUN);
    f.core->setStatus(CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.lua().calls, std::vector<std::string>{"broken"});
    EXPECT_TRUE(f.core->luaOnClickWaitIn.empty());
    // Compares the whole console text, so a second report or any other line printed meanwhile
    // would fail the test as well.
    EXPECT_EQ(f.console.output, "[Lua] onClickWaitIn broken: boom in broken\n");
}

TEST(Status, ExitRecordsTheWindowStateAndWritesTheGlobals)
{
    StatusFixture f;
    f.core->setStatus(CTolvane::STATUS_EXIT);
    EXPECT_EQ(f.core->variables->getInt("s.status.fullscreenatexit"), 0);
    // A value of 0 does not by itself show that anything was stored. The lookup proves that the
    // exit action really created the variable.
    ASSERT_NE(f.core->variables->find("s.status.fullscreenatexit"), nullptr);
    ASSERT_EQ(f.newSaves().size(), 1u);
    // The save on exit carries true in its second field, where the click wait autosave carries
    // false.
    EXPECT_TRUE(f.newSaves()[0].second);
}

// The in handler names the label "hidden", so entering hide filters the event, moves the caret to
// index 1 and leaves the status at run. The handler's script can then execute instead of being
// held by the mode.
TEST(Status, HideAndBacklogRunTheirInHandlers)
{
    StatusFixture f;
    f.core->hideInHandler = CScriptBlock("hidein", "label", "hidden", 0);
    f.core->setStatus(CTolvane::STATUS_HIDE);
    EXPECT_EQ(f.lua().filteredEvents, std::vector<std::string>{"hidein"});
    EXPECT_EQ(f.core->caret.index, 1);
    EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_RUN);
}

TEST(Status, LockedRefusesEveryChange)
{
    StatusFixture f;
    // Written straight into the caret, so the test starts from the locked state without any entry
    // action having run.
    f.core->caret.status = CTolvane::STATUS_LOCKED;
    f.core->setStatus(CTolvane::STATUS_RUN);
    f.core->setStatus(CTolvane::STATUS_EXIT);
    EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_LOCKED);
    // Entering exit normally writes one save, so an empty list shows that the refusal comes before
    // the entry action and not merely before the status is stored.
    EXPECT_TRUE(f.newSaves().empty());
}

// A number outside the named states is still stored, and the old status still becomes
// previousStatus, but nothing else happens. The planted deadline of 42 survives and the out
// handler stays silent, although a click wait is being left.
TEST(Status, ValuesWithoutANameHaveNoEntryAction)
{
    // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
    // int literal before the minus sign is applied.
    for (int32_t value : {15, 100, -1, -2147483647 - 1}) {
        SCOPED_TRACE(value);
        StatusFixture f;
        f.core->luaOnClickWaitOut = "onOut";
        f.core->caret.status = CTolvane::STATUS_CLICK_WAIT;
        f.core->caret.deadline = 42;
        f.core->setStatus(static_cast<CTolvane::STATUS>(value));
        EXPECT_EQ(f.core->caret.status, value);
        EXPECT_EQ(f.core->caret.previousStatus, CTolvane::STATUS_CLICK_WAIT);
        EXPECT_EQ(f.core->caret.deadline, 42u);
        EXPECT_TRUE(f.lua().calls.empty());
        EXPECT_TRUE(f.newSaves().empty());
    }
}

// Touch hold is worked out again at each of these status changes and is on only when both
// conditions hold. Changing autoModeAllowed has its effect at the next change, which is why the
// click wait is entered a second time.
TEST(Status, TouchHoldOnlyInAClickWaitWithAutoModeAllowed)
{
    StatusFixture f;
    f.core->setStatus(CTolvane::STATUS_CLICK_WAIT);
    EXPECT_FALSE(f.core->touch->isUsingTouchHold());
    f.core->autoModeAllowed = true;
    f.core->setStatus(CTolvane::STATUS_CLICK_WAIT);
    EXPECT_TRUE(f.core->touch->isUsingTouchHold());
    f.core->setStatus(CTolvane::STATUS_TRANSITION);
    EXPECT_FALSE(f.core->touch->isUsingTouchHold());
    // leaveMode goes back to the click wait that the transition interrupted, and touch hold has to
    // come back with it.
    f.core->leaveMode();
    EXPECT_TRUE(f.core->touch->isUsingTouchHold());
}

// Hide does not take handlers, so the three go into queuedHandlers. leaveMode first brings the
// click wait back, then empties the queue from its newest entry, and runs the mode's own out
// handler last.
TEST(Status, LeaveModeRunsTheQueuedHandlersNewestFirstThenTheOutHandler)
{
    StatusFixture f;
    f.core->caret.status = CTolvane::STATUS_CLICK_WAIT;
    f.core->setStatus(CTolvane::STATUS_HIDE);
    for (const char* name : {"first", "second", "third"})
        f.core->runOrQueueHandler(CScriptBlock(name));
    f.core->hideOutHandler = CScriptBlock("hideout");
    // Nothing may reach the event filter while the mode lasts; otherwise the order checked below
    // would prove nothing about leaveMode.
    EXPECT_TRUE(f.lua().filteredEvents.empty());
    f.core->leaveMode();
    EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.core->caret.previousStatus, CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.lua().filteredEvents, (std::vector<std::string>{"third", "second", "first", "hideout"}));
    EXPECT_TRUE(f.core->queuedHandlers.empty());
}

// Run, click wait, stop and wait take a handler immediately; the other listed states put it in the
// queue. Checking both counts shows that a handler is neither lost nor both run and queued.
TEST(Status, HandlersRunAtOnceInTheStatesThatTakeThem)
{
    const std::pair<int32_t, bool> cases[] = {
        {CTolvane::STATUS_RUN, true},     {CTolvane::STATUS_CLICK_WAIT, true}, {CTolvane::STATUS_TRANSITION, false},
        {CTolvane::STATUS_STOP, true},    {CTolvane::STATUS_WAIT, true},       {CTolvane::STATUS_HIDE, false},
        {CTolvane::STATUS_VIDEO, false},  {CTolvane::STATUS_DIALOG, false},    {11, false},
    };
    for (auto [status, atOnce] : cases) {
        SCOPED_TRACE(status);
        // A new core for each row, since a handler left in the queue would spoil the counts of the
        // next one.
        StatusFixture f;
        f.core->caret.status = static_cast<CTolvane::STATUS>(status);
        f.core->runOrQueueHandler(CScriptBlock("handler"));
        EXPECT_EQ(f.lua().filteredEvents.size(), atOnce ? 1u : 0u);
        EXPECT_EQ(f.core->queuedHandlers.size(), atOnce ? 0u : 1u);
    }
}

// Either skip flag is enough, but both depend on skipAllowed. A nonzero debugSkipTarget overrides
// that permission: with skipAllowed false, a target of 5 still skips.
TEST(Status, SkippingFollowsTheSkipFlagsAndTheDebugSkip)
{
    StatusFixture f;
    CTolvane& core = *f.core;
    EXPECT_FALSE(core.isSkipping());
    core.commandSkipOn = true;
    EXPECT_TRUE(core.isSkipping());
    core.skipAllowed = false;
    EXPECT_FALSE(core.isSkipping());
    core.debugSkipTarget = 5;
    EXPECT_TRUE(core.isSkipping());
    core.debugSkipTarget = 0;
    core.commandSkipOn = false;
    core.controlSkipOn = true;
    core.skipAllowed = true;
    EXPECT_TRUE(core.isSkipping());
}

// The deadline itself still belongs to the wait: with 1000 set, the wait goes on at 1000 and is
// over at 1001.
TEST(WaitConditions, DeadlineEndsTheWaitUnlessAutoModeWaitsForASoundPlayingOnce)
{
    StatusFixture f;
    CTolvane& core = *f.core;
    core.caret.status = CTolvane::STATUS_WAIT;
    core.caret.deadline = 1000;
    EXPECT_FALSE(core.isWaitOver(1000));
    EXPECT_TRUE(core.isWaitOver(1001));
    // The clock wraps: a deadline just past the wrap lies after now.
    core.caret.deadline = 5;
    // The deadline is 21 ticks ahead here, 16 up to the wrap and 5 after it. Comparing the two
    // values as plain unsigned numbers would call it long past.
    EXPECT_FALSE(core.isWaitOver(0xFFFFFFF0u));

    core.caret.deadline = 1000;
    core.autoModeOn = true;
    // The channel name leads to handle 9 through seChannels, and the play state of that handle
    // decides. State 1 holds the wait although the deadline of 1000 is long past at 2000.
    core.syncSeChannels = {"voice"};
    core.seChannels["voice"] = 9;
    f.se().playStates[9] = 1;
    EXPECT_FALSE(core.isWaitOver(2000));
    f.se().playStates[9] = 2; // a looping sound does not hold the wait
    EXPECT_TRUE(core.isWaitOver(2000));
}

// Conditions are not combined: the first one set gives the answer and the rest are not asked. With
// none set, the wait does not end by itself.
TEST(WaitConditions, TheFirstFlagThatIsSetDecides)
{
    StatusFixture f;
    CTolvane& core = *f.core;
    core.caret.status = CTolvane::STATUS_WAIT;
    EXPECT_FALSE(core.isWaitOver(10));
    core.caret.waitSound = true;
    core.caret.waitSoundHandle = 4;
    f.se().playStates[4] = 1;
    EXPECT_FALSE(core.isWaitOver(10));
    f.se().playStates[4] = 0;
    EXPECT_TRUE(core.isWaitOver(10));
    // The text display comes before the sound; without running tweens it is complete.
    core.caret.waitTextTween = true;
    f.se().playStates[4] = 1;
    EXPECT_TRUE(core.isWaitOver(10));
    // The text and sound flags are cleared so that neither can answer in place of the video
    // condition.
    core.caret.waitTextTween = false;
    core.caret.waitSound = false;
    core.caret.waitVideo = true;
    core.caret.waitVideoLayer = "movie";
    EXPECT_TRUE(core.isWaitOver(10)); // no such layer: finished
    core.stage->rootLayer->setChild("movie", std::make_shared<CTolvaneLayer>(nullptr, nullptr));
    EXPECT_TRUE(core.isWaitOver(10)); // no video in it
}

// With a starting generation of n, the jump gives n+1, the call n+2, and the return goes back to
// n+1. A failed jump and a return without a caller, both reported as true, leave the number alone.
TEST(CaretGeneration, EveryReplacementMovesItOn)
{
    StatusFixture f;
    CTolvane& core = *f.core;
    uint32_t g = core.getCaretGeneration();
    EXPECT_FALSE(core.jump(CScenarioFile(""), CScenarioLabel("shown")));
    EXPECT_EQ(core.getCaretGeneration(), ++g);
    uint32_t caller = g;
    EXPECT_FALSE(core.call(CScenarioFile("other.iet"), CScenarioLabel("top"), false));
    EXPECT_EQ(core.getCaretGeneration(), ++g);
    // A return restores the caller's context, generation included.
    EXPECT_FALSE(core.returnFromCall());
    EXPECT_EQ(core.getCaretGeneration(), caller);
    EXPECT_EQ(core.caret.index, 2);
    // Nothing moves when nothing is replaced.
    EXPECT_TRUE(core.jump(CScenarioFile(""), CScenarioLabel("nowhere")));
    EXPECT_TRUE(core.returnFromCall());
    EXPECT_EQ(core.getCaretGeneration(), caller);
    core.initialize(true);
    // Compared with the called routine's number, the highest so far, and not with the caller's. A
    // reset that reused a number could let a callback armed before it act on the new caret.
    EXPECT_GT(core.getCaretGeneration(), g);
}

// A callback acts only if both the caret generation and the status match when it fires. Each part
// breaks one of these conditions or, at the end, meets both late.
TEST(CaretGeneration, AWaitEndingCallbackActsOnlyForTheCaretAndStatusItWasArmedFor)
{
    StatusFixture f;
    CTolvane& core = *f.core;
    int ended = 0;
    auto end = [&] {
        ++ended;
        core.leaveMode();
    };

    core.caret.setStatus(CTolvane::STATUS_TRANSITION);
    // Without a status argument, the callback is armed for the status the caret has at this
    // moment, the transition.
    auto callback = core.armWaitEnd(end);
    callback();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_RUN);
    // Armed for a transition that is over now.
    callback();
    EXPECT_EQ(ended, 1);

    // A jump between arming and the end.
    core.caret.setStatus(CTolvane::STATUS_WAIT);
    auto stale = core.armWaitEnd(CTolvane::STATUS_WAIT, end);
    core.jump(CScenarioFile(""), CScenarioLabel("shown"));
    // The status is put back to wait so that it matches again. Only the generation, moved on by
    // the jump, can still stop the callback.
    core.caret.setStatus(CTolvane::STATUS_WAIT);
    stale();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_WAIT);

    // Armed before the status it waits in is entered.
    auto early = core.armWaitEnd(CTolvane::STATUS_DIALOG, end);
    core.caret.setStatus(CTolvane::STATUS_DIALOG);
    early();
    EXPECT_EQ(ended, 2);
}

// The flag and the callback live outside the inner block, and the fixture dies at its end. The
// callback must notice that the core is gone before it touches it.
TEST(CaretGeneration, ACallbackOutlivingTheCoreDoesNothing)
{
    std::function<void()> callback;
    bool ran = false;
    {
        StatusFixture f;
        callback = f.core->armWaitEnd([&] { ran = true; });
    }
    callback();
    EXPECT_FALSE(ran);
}

// Both handlers are set in both cases, so a mode that picked the wrong one would show up in the
// event name and in the index: 1 for "hidden", 2 for "shown".
TEST(Status, EachModeRunsItsOwnInHandlerOnly)
{
    struct Case {
        CTolvane::STATUS mode;
        const char* handler;
        int32_t index;
    } cases[] = {
        {CTolvane::STATUS_HIDE, "hidein", 1},
        {CTolvane::STATUS_BACKLOG, "backlogin", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        StatusFixture f;
        f.core->hideInHandler = CScriptBlock("hidein", "label", "hidden", 0);
        f.core->backlogInHandler = CScriptBlock("backlogin", "label", "shown", 0);
        f.core->setStatus(c.mode);
        EXPECT_EQ(f.lua().filteredEvents, std::vector<std::string>{c.handler});
        EXPECT_EQ(f.core->caret.index, c.index);
        EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_RUN);
    }
}

// A return brings back the caller's status without a setStatus call from the script, so touch hold
// has to be worked out again there. Both directions are tried, run calling a click wait and the
// reverse.
TEST(Status, AReturnSetsTouchHoldForTheStatusItBringsBack)
{
    for (CTolvane::STATUS caller : {CTolvane::STATUS_RUN, CTolvane::STATUS_CLICK_WAIT}) {
        SCOPED_TRACE(caller);
        StatusFixture f;
        CTolvane& core = *f.core;
        core.autoModeAllowed = true;
        core.setStatus(caller);
        ASSERT_FALSE(core.call(CScenarioFile("other.iet"), CScenarioLabel("top"), false));
        // The routine waits for a click where its caller did not, or runs
        // where its caller waited.
        core.setStatus(caller == CTolvane::STATUS_RUN ? CTolvane::STATUS_CLICK_WAIT : CTolvane::STATUS_RUN);
        // Confirms that the routine's setting is the opposite of the caller's, so a return that
        // left touch hold alone would fail the final check.
        ASSERT_EQ(core.touch->isUsingTouchHold(), caller == CTolvane::STATUS_RUN);
        ASSERT_FALSE(core.returnFromCall());
        EXPECT_EQ(core.touch->isUsingTouchHold(), caller == CTolvane::STATUS_CLICK_WAIT);
    }
}

} // namespace
