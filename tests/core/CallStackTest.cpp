// Calls and returns around waits and handlers: the caret generation that a
// return brings back, the call-depth limit, handler blocks that start
// nothing, entering the right-click routine from inside its own file, and
// internal jumps that did not come from the parser.

#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

using namespace coretest;

namespace {

// Tapped in the by-key case of RclickRoutine, where the same press both enters the routine and
// leaves it.
constexpr int KEY_ESCAPE = 27; // the right-click routine

// A core that has been initialized on main.iet but has not run a frame yet, so a test can still
// set the probe's action or edit the tag table before the first block executes. The driver is
// constructed before the body runs, so initialize already sees the scripted clock.
struct CallFixture : CoreFixture {
    explicit CallFixture(std::map<std::string, std::string> files)
        : CoreFixture({{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                       {"ini.DebugLevel", int32_t(1)}},
                      std::move(files))
    {
        // initialize reports failure as true, like most of the core's operations used here, so
        // EXPECT_FALSE means that it worked.
        EXPECT_FALSE(core->initialize(false));
        // The scenarios use "probe" as a tag, so the entry has to be in the table before the first
        // frame reaches such a block.
        probe.install(*core);
    }
    // Members of this struct die before those of CoreFixture. Without the explicit reset the core
    // would outlive the probe its tag table points into and the clock it runs on.
    ~CallFixture() { core.reset(); }
    void frame(uint32_t ms = 16) { driver.frame(*core, ms); }
    std::vector<std::string> at() const { return probe.values("at"); }

    // Moves the clock and updates the core; also makes the key presses of the handler and
    // right-click tests.
    CFrameDriver driver;
    ConsoleCapture console;
    CTagProbe probe;
};

// A bound handler block with the given attributes.
CScriptBlock handlerBlock(std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    CScriptBlock block("setonpush", 0);
    for (const auto& [key, value] : attributes)
        block.setAttribute(key, value);
    return block;
}

std::map<std::string, std::string> waitingFiles()
{
    // main.iet records "waiting", then "after the wait", and stops at "@". A test that finds
    // STATUS_CLICK_WAIT therefore knows that the script got past both probes. sub.iet is entered
    // at its label and ends with a return, so it needs a caller on the stack.
    return {
        {"main.iet", CBinaryScenario()
                         .block("probe", 1, {{"at", "waiting"}})
                         .block("probe", 2, {{"at", "after the wait"}})
                         .block("@", 3)
                         .bytes()},
        {"sub.iet", CBinaryScenario().label("entry").block("probe", 1, {{"at", "in the routine"}}).block("return", 2).bytes()},
    };
}

// The routine or the handler-only block runs between arming and ending;
// the armed callback still ends the wait after the return.
TEST(CaretGeneration, AWaitArmedBeforeACallThatReturnedStillEnds)
{
    // Both cases leave the same trace in the probe, so one expected list serves them: the first
    // reaches it through a call into sub.iet, the second by naming the probe as the handler tag.
    struct Case {
        const char* what;
        CScriptBlock handler;
    } cases[] = {
        {"call", handlerBlock({{"file", "sub.iet"}, {"label", "entry"}, {"call", "1"}})},
        {"handler only", handlerBlock({{"handler", "probe"}, {"at", "in the routine"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallFixture f(waitingFiles());
        CTolvane& core = *f.core;
        std::function<void()> end;
        // The action runs for each probe hit, also for the one in the routine. The test on
        // "waiting" keeps that hit from arming a second wait and overwriting end.
        f.probe.action = [&](CScriptBlock& block) {
            if (block.getAttribute("at") == "waiting") {
                core.setStatus(CTolvane::STATUS_WAIT);
                // armWaitEnd wraps the callback and ties it to the caret generation of this
                // moment. The wrapper is kept outside the action so that the test can fire it
                // after the handler has come and gone.
                end = core.armWaitEnd([&core] { core.setStatus(CTolvane::STATUS_RUN); });
            }
        };
        f.frame();
        ASSERT_EQ(core.caret.status, CTolvane::STATUS_WAIT);
        // Read while the wait is in force and before the handler moves the caret; the return has
        // to bring back this very number.
        uint32_t armed = core.getCaretGeneration();

        core.runOrQueueHandler(c.handler);
        // This frame runs the handler's content and its return. The script must not pass the wait
        // in it, which the status check below confirms before end is called.
        f.frame();
        ASSERT_TRUE(core.callStack.empty());
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_WAIT);
        EXPECT_EQ(core.getCaretGeneration(), armed);
        // The generation is the armed one again, so the callback takes effect and sets STATUS_RUN.
        // The next frame then reaches "after the wait" and stops at "@".
        end();
        f.frame();
        EXPECT_EQ(f.at(), (std::vector<std::string>{"waiting", "in the routine", "after the wait"}));
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    }
}

// Follows one armed callback through four contexts: the caller, the routine, a jump inside the
// routine, and the caller again after the return. It may act only in the first and the last, since
// they share a generation number.
TEST(CaretGeneration, AReturnBringsBackTheCallersGenerationAndAJumpNeverDoes)
{
    CallFixture f(waitingFiles());
    CTolvane& core = *f.core;
    uint32_t caller = core.getCaretGeneration();
    core.caret.setStatus(CTolvane::STATUS_WAIT);
    auto end = core.armWaitEnd([&core] { core.caret.setStatus(CTolvane::STATUS_RUN); });
    ASSERT_FALSE(core.call(CScenarioFile("sub.iet"), CScenarioLabel("entry"), false));
    uint32_t callee = core.getCaretGeneration();
    // A call starts a context of its own, so a wait armed by the caller cannot be ended while the
    // routine runs.
    EXPECT_NE(callee, caller);
    // Moving about inside the routine makes new contexts, none the caller's.
    ASSERT_FALSE(core.jump(CScenarioFile("main.iet"), CScenarioLabel()));
    EXPECT_NE(core.getCaretGeneration(), callee);
    EXPECT_NE(core.getCaretGeneration(), caller);
    // Puts the routine's context in a wait too. If the caller's callback wrongly applied here, the
    // status would change to STATUS_RUN and the next check would catch it.
    core.caret.setStatus(CTolvane::STATUS_WAIT);
    end();
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_WAIT);

    // Pops the caller's caret with its generation and its status. The callback that did nothing a
    // moment ago works now, which shows that refusing it did not use it up.
    ASSERT_FALSE(core.returnFromCall());
    EXPECT_EQ(core.getCaretGeneration(), caller);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_WAIT);
    end();
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_RUN);
    // A fresh jump to the very same place is a new context.
    ASSERT_FALSE(core.jump(CScenarioFile("main.iet"), CScenarioLabel()));
    EXPECT_NE(core.getCaretGeneration(), caller);
}

// Recursion without an end, once through a macro and once through the call tag. The refused call
// must act as a failed tag and not as a stop: the innermost level goes on to its return, and all
// levels unwind to the "done" probe.
TEST(CallDepth, ARoutineCallingItselfStopsAtTheLimitWithATagError)
{
    for (bool macro : {false, true}) {
        SCOPED_TRACE(macro);
        std::map<std::string, std::string> files;
        if (macro) {
            files["main.iet"] = CBinaryScenario().block("deeper", 1).block("probe", 2, {{"at", "done"}}).bytes();
            files["macro.iet"] =
                CBinaryScenario().label("deeper").block("deeper", 1).block("return", 2).bytes();
        } else {
            files["main.iet"] = CBinaryScenario()
                                    .block("call", 1, {{"label", "deeper"}})
                                    .block("probe", 2, {{"at", "done"}})
                                    .block("@", 3)
                                    .label("deeper")
                                    .block("call", 4, {{"label", "deeper"}})
                                    .block("return", 5)
                                    .bytes();
        }
        CallFixture f(files);
        CTolvane& core = *f.core;
        size_t deepest = 0;
        size_t scopes = 0;
        // Wraps the real return tag. The old entry is copied into inner while the lambda is being
        // built, so it is still there after the assignment replaces it.
        f.core->tagTable["return"] = [&, inner = f.core->tagTable["return"]](CScriptBlock& block, bool replay) {
            // Measured before inner pops the level. The first return to run belongs to the
            // innermost level, so the maximum is the depth at which the recursion was refused.
            deepest = std::max(deepest, core.callStack.size());
            scopes = std::max(scopes, core.variables->getScopeCount());
            inner(block, replay);
        };
        f.frame();
        EXPECT_EQ(deepest, CTolvane::MAX_CALL_DEPTH);
        // Calls and variable scopes are opened in pairs, so both counts peak at the same value,
        // and both must be back at zero after the unwinding.
        EXPECT_EQ(scopes, CTolvane::MAX_CALL_DEPTH);
        // Every level returned and the caller went on in the same frame.
        EXPECT_EQ(f.at(), std::vector<std::string>{"done"});
        EXPECT_TRUE(core.callStack.empty());
        EXPECT_EQ(core.variables->getScopeCount(), 0u);
        std::string line = macro ? "macro.iet(1): [deeper] " : "main.iet(4): [call label=\"deeper\"] ";
        // The log indents by call depth.
        std::string output = f.console.output;
        output.erase(0, output.find_first_not_of(' '));
        // Compares the whole output, so one refusal gives one line; the 4095 calls that succeeded
        // inside the routine and the returns log nothing.
        EXPECT_EQ(output, line + "呼び出しの深さが上限(4096)に達しました。\n");
    }
}

// Checks the limit below the tag layer: a refused call must report true and leave stack, scopes
// and caret as they were.
TEST(CallDepth, TheCoreOperationRefusesACallBeyondTheLimit)
{
    CallFixture f(waitingFiles());
    CTolvane& core = *f.core;
    // With true as the last argument, a call without file and label still pushes a level, which
    // fills the stack without running any script.
    for (size_t i = 0; i < CTolvane::MAX_CALL_DEPTH; ++i)
        ASSERT_FALSE(core.call(CScenarioFile(), CScenarioLabel(), true));
    CCaret before = core.caret;
    EXPECT_TRUE(core.call(CScenarioFile("sub.iet"), CScenarioLabel("entry"), false));
    EXPECT_TRUE(core.call(CScenarioFile(), CScenarioLabel(), true));
    // A handler block that only names a tag needs a level as well, so it meets the same limit as
    // the two calls above.
    EXPECT_TRUE(core.invokeHandler(handlerBlock({{"handler", "probe"}})));
    EXPECT_EQ(core.callStack.size(), CTolvane::MAX_CALL_DEPTH);
    EXPECT_EQ(core.variables->getScopeCount(), CTolvane::MAX_CALL_DEPTH);
    EXPECT_EQ(core.caret.file, before.file);
    // The handler's tag must not stay queued after the refusal, or it would run later without the
    // level that it was to return from.
    EXPECT_TRUE(core.caret.reservedTags.empty());
    // One return frees one level, so the call that was refused above succeeds now.
    EXPECT_FALSE(core.returnFromCall());
    EXPECT_FALSE(core.call(CScenarioFile("sub.iet"), CScenarioLabel("entry"), false));
}

// invokeHandler returns false when it started something. A "call" attribute alone does not count,
// because it says how to move and not where to.
TEST(Handlers, ABlockThatMovesNothingStartsNothing)
{
    struct Case {
        const char* what;
        CScriptBlock block;
        bool started;
    } cases[] = {
        {"no attributes", CScriptBlock("setonpush"), false},
        {"other attributes only", handlerBlock({{"call", "1"}, {"extra", "x"}}), false},
        {"handler only", handlerBlock({{"handler", "probe"}}), true},
        {"label", handlerBlock({{"label", "entry"}, {"file", "sub.iet"}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallFixture f(waitingFiles());
        CTolvane& core = *f.core;
        f.frame();
        ASSERT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
        EXPECT_EQ(core.invokeHandler(c.block), !c.started);
        // Running a tag by name takes a level to return from. The label case has no "call"
        // attribute, so it jumps and leaves the stack empty.
        EXPECT_EQ(core.callStack.size(), std::string(c.what) == "handler only" ? 1u : 0u);
    }
}

TEST(Handlers, APushKeyHandlerThatMovesNothingLetsTheFrameGoOn)
{
    // The same key is bound and ends the click wait; a handler that started
    // nothing must not end the frame before the wait sees the key.
    CallFixture f(waitingFiles());
    CTolvane& core = *f.core;
    f.frame();
    ASSERT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    core.pushKeyHandlers[13] = handlerBlock({{"extra", "1"}});
    f.driver.tap(core, 13);
    f.frame();
    // The press ended the click wait in the same frame. "@" is the last block of main.iet, so the
    // script ran off its end, which shows as STATUS_EXIT.
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_EXIT);
}

// The script is in rclick.iet through a plain jump, so no level was pushed and the core does not
// yet count it as the routine. Requesting the routine from there must mark it as entered and not
// call the file again.
TEST(RclickRoutine, EnteringFromInsideItsFileMakesItTheRoutine)
{
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey);
        CallFixture f({
            {"main.iet", CBinaryScenario().block("jump", 1, {{"file", "rclick.iet"}}).bytes()},
            {"rclick.iet", CBinaryScenario()
                               .block("probe", 1, {{"at", "menu"}})
                               .block("@", 2)
                               .label("leave")
                               .block("probe", 3, {{"at", "left"}})
                               .block("@", 4)
                               .bytes()},
        });
        CTolvane& core = *f.core;
        f.frame();
        ASSERT_EQ(core.caret.file, "rclick.iet");
        ASSERT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
        core.rclickAllowed = true;
        // A leftover value that is plainly wrong for an empty stack, so that the zero expected
        // below must have been written by the entry.
        core.rclickDepth = 7;
        if (byKey)
            f.driver.tap(core, KEY_ESCAPE);
        else
            core.rclickRequested = true;
        f.frame();
        EXPECT_FALSE(core.rclickRequested);
        // No second copy of the routine on the stack.
        EXPECT_TRUE(core.callStack.empty());
        EXPECT_EQ(core.rclickDepth, 0);
        EXPECT_TRUE(core.inRclickRoutine);
        // The key that entered is also the one that leaves: the loop that
        // follows the entry sees it and goes to "leave".
        EXPECT_EQ(f.at(), byKey ? (std::vector<std::string>{"menu", "left"}) : std::vector<std::string>{"menu"});
    }
}

// The three cases differ only in the block's line number: 0 is accepted, while a positive or
// negative one makes the block an unknown tag that is logged and skipped.
TEST(InternalJump, OnlyTheParsersOwnJumpRuns)
{
    struct Case {
        const char* what;
        int32_t line;
        bool runs;
    } cases[] = {
        {"made by the parser", 0, true},
        {"written in scenario text", 2, false},
        {"made by Lua", -4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index counts blocks from 0: the goto is 0, "next" is 1, the first "@" is 2, so index
        // 3 is the "target" probe.
        CallFixture f({
            {"main.iet", CBinaryScenario()
                             .block("\x0bgoto", c.line, {{"\x0bindex", "3"}})
                             .block("probe", 2, {{"at", "next"}})
                             .block("@", 3)
                             .block("probe", 4, {{"at", "target"}})
                             .block("@", 5)
                             .bytes()},
            // A macro of the same name is no way in either.
            {"macro.iet", CBinaryScenario().label("\x0bgoto").block("probe", 1, {{"at", "macro"}}).block("return", 2).bytes()},
        });
        f.frame();
        // A refused jump does not stop the script; it goes on with the following block. Had the
        // macro been entered, "macro" would be in the list.
        EXPECT_EQ(f.at(), std::vector<std::string>{c.runs ? "target" : "next"});
        EXPECT_TRUE(f.core->callStack.empty());
        if (c.runs)
            EXPECT_EQ(f.console.output, "");
        else
            EXPECT_NE(f.console.output.find("未知のタグ、または未定義のマクロです。"), std::string::npos);
    }
}

} // namespace
