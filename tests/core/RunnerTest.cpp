// The runner: blocks run until the status changes, the end of a file,
// reserved tags, jumps, calls and returns through their tags, compiled
// conditions and loops, click and timed waits, layer events and their queue,
// the right-click routine, debug skips, and the callbacks of the dialog and
// the text entry.

#include "tests/core/CoreTestSupport.h"

#include "graphics/CTolvaneLayer.h"
#include "graphics/TTween.h"
#include "media/CVideo.h"
#include "net/CHttpSocket.h"
#include "text/CLinkableTextLayer.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace coretest;

namespace {

// A jump or call given its file and label the wrong way round does not compile.
static_assert(std::is_invocable_v<decltype(&CTolvane::jump), CTolvane&, CScenarioFile, CScenarioLabel>);
static_assert(!std::is_invocable_v<decltype(&CTolvane::jump), CTolvane&, CScenarioLabel, CScenarioFile>);
// Plain strings are refused too, since they would leave the order of file and label unchecked. The
// positive assertion above keeps these negative ones from holding merely because the signature
// changed.
static_assert(!std::is_invocable_v<decltype(&CTolvane::jump), CTolvane&, std::string, std::string>);
static_assert(!std::is_invocable_v<decltype(&CTolvane::call), CTolvane&, CScenarioLabel, CScenarioFile, bool>);

constexpr int KEY_ENTER = 13;  // decide
constexpr int KEY_ESCAPE = 27; // the right-click routine
constexpr int KEY_SPACE = 32;  // hide
constexpr int KEY_A = 65;      // auto mode

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Boots a core on main.iet, drives it frame by frame with a manual clock and records the blocks of
// the tag "probe". Tests read the path the runner took from at(), which lists the "at" values in
// the order they ran.
struct RunnerFixture : CoreFixture {
    explicit RunnerFixture(std::map<std::string, std::string> files, int32_t level = 1)
        : CoreFixture({{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                       {"ini.DebugLevel", level}},
                      std::move(files))
    {
        // initialize() returns false on success.
        EXPECT_FALSE(core->initialize(false));
        probe.install(*core);
    }
    // Members are destroyed before the base, which holds the core. Resetting it here ends the core
    // while the driver, the console capture and the probe still exist.
    ~RunnerFixture() { core.reset(); }
    void frame(uint32_t ms = 16) { driver.frame(*core, ms); }
    void tap(int key) { driver.tap(*core, key); }
    void tapAndFrame(int key)
    {
        tap(key);
        frame();
    }
    std::vector<std::string> at() const { return probe.values("at"); }

    CFrameDriver driver;
    // A reference into the driver, which must therefore stay declared above it.
    CManualClock& clock = driver.clock;
    ConsoleCapture console;
    CTagProbe probe;
};

CBinaryScenario& probes(CBinaryScenario& scenario, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        scenario.block("probe", 1, {{"at", name}});
    return scenario;
}

TEST(Runner, BlocksRunUntilTheStatusChangesAndTheEndOfTheFileExits)
{
    // The indexes are a 0, b 1, @ 2, c 3. The index has already moved past the @ when its wait
    // begins, so the caret stands at 3 during the click wait.
    CBinaryScenario main;
    probes(main, {"a", "b"}).block("@", 3);
    probes(main, {"c"});
    RunnerFixture f({{"main.iet", main.bytes()}});
    CTolvane& core = *f.core;
    f.frame();
    EXPECT_EQ(f.at(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(core.caret.index, 3);
    f.frame();
    EXPECT_EQ(f.at().size(), 2u);
    // Saves may have been made before this point, so the test compares with a count taken here.
    size_t saves = f.saves().size();
    f.tapAndFrame(KEY_ENTER);
    // The last block and the end of the file in the same frame.
    EXPECT_EQ(f.at(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_EXIT);
    ASSERT_EQ(f.saves().size(), saves + 1);
    EXPECT_TRUE(f.saves().back().second);
    f.frame();
    EXPECT_EQ(f.at().size(), 3u);
}

TEST(Runner, ReservedTagsRunFirstAndLeaveTheIndexAndTheReadMarks)
{
    CBinaryScenario main;
    probes(main, {"file"}).block("@", 2);
    RunnerFixture f({{"main.iet", main.bytes()}});
    CTolvane& core = *f.core;
    // The index moves on before a file block's handler runs, so "file" at index 0 sees 1. The
    // reserved tags run before that and both see 0. The read marks 0 and 1 belong to the two file
    // blocks; the reserved tags add none.
    std::vector<int32_t> indexes;
    f.probe.action = [&](CScriptBlock&) { indexes.push_back(core.caret.index); };
    core.caret.reservedTags.emplace_back("probe", "at", "first", 0);
    core.caret.reservedTags.emplace_back("probe", "at", "second", 0);
    f.frame();
    EXPECT_EQ(f.at(), (std::vector<std::string>{"first", "second", "file"}));
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(core.readMarks["main.iet"], (std::unordered_set<int32_t>{0, 1}));
}

// A handler owns the block it was given: changing it leaves the scenario as
// it was, and it stays whole while the scenario is reloaded and while blocks
// run inside the handler.
TEST(Runner, AHandlerKeepsItsOwnBlockWhileBlocksRunInsideItAndTheScenarioReloads)
{
    CBinaryScenario main;
    probes(main, {"outer", "inner"}).block("@", 3);
    RunnerFixture f({{"main.iet", main.bytes()}});
    CTolvane& core = *f.core;
    std::string kept;
    f.probe.action = [&](CScriptBlock& block) {
        // "inner" reaches this same action during the nested frame. Returning here keeps it from
        // reloading and starting yet another frame.
        if (block.getAttribute("at") != "outer")
            return;
        block.setAttribute("at", "changed");
        core.reloadScenarios();
        // Runs "inner" and stops at the click wait, inside this handler.
        f.frame();
        // Read after the reload and the nested frame, when a block that merely pointed into the
        // scenario's storage could already be gone.
        kept = block.getName() + " " + block.getAttribute("at");
    };
    f.frame();
    EXPECT_EQ(f.at(), (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(kept, "probe changed");
    ASSERT_TRUE(core.getBlock("main.iet", 0));
    EXPECT_EQ(core.getBlock("main.iet", 0)->getAttribute("at"), "outer");
}

TEST(Runner, JumpCallAndReturnMoveThroughFilesWithTheirLocals)
{
    // The path: the call, whose file name has no extension, enters sub.iet at "entry". The jump to
    // "nowhere" fails and falls through to the return. In main.iet "back" runs, the call to
    // "missing" fails and falls through, and the jump reaches "end". The return there has no
    // caller, which ends the run before "after the end".
    std::map<std::string, std::string> files = {
        {"main.iet", CBinaryScenario()
                         .block("call", 1, {{"file", "sub"}, {"label", "entry"}})
                         .block("probe", 2, {{"at", "back"}})
                         .block("call", 3, {{"label", "missing"}})
                         .block("jump", 4, {{"label", "end"}})
                         .block("probe", 5, {{"at", "skipped"}})
                         .label("end")
                         .block("probe", 6, {{"at", "end"}})
                         .block("return", 7)
                         .block("probe", 8, {{"at", "after the end"}})
                         .bytes()},
        {"sub.iet", CBinaryScenario()
                        .block("probe", 1, {{"at", "before the label"}})
                        .label("entry")
                        .block("var", 2, {{"name", "who"}, {"data", "Ann"}, {"writelocal", "1"}})
                        .block("probe", 3, {{"at", "sub"}, {"who", "$who"}})
                        .block("jump", 4, {{"label", "nowhere"}})
                        .block("return", 5)
                        .bytes()},
    };
    RunnerFixture f(files);
    CTolvane& core = *f.core;
    std::vector<size_t> depths;
    std::vector<bool> whoVisible;
    // Records what the handler sees while it runs; by the end of the frame the stack and the
    // locals are gone.
    f.probe.action = [&](CScriptBlock&) {
        depths.push_back(core.callStack.size());
        whoVisible.push_back(core.variables->find("who") != nullptr);
    };
    f.frame();
    EXPECT_EQ(f.at(), (std::vector<std::string>{"sub", "back", "end"}));
    EXPECT_EQ(f.probe.hits[0].block.getAttribute("who"), "Ann");
    EXPECT_EQ(depths, (std::vector<size_t>{1, 0, 0}));
    // "who" was written as a local of the call, so it exists in "sub" and has gone with the
    // return. The scope count of 0 also shows that the failed call left no scope behind.
    EXPECT_EQ(whoVisible, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(core.variables->getScopeCount(), 0u);
    // The first message is indented by two spaces because it was logged one call deep, the second
    // was logged at the top level.
    EXPECT_EQ(f.console.output, "  sub.iet(4): [jump label=\"nowhere\"] 指定された場所は見つかりません。\n"
                                "main.iet(3): [call label=\"missing\"] 指定された場所は見つかりません。\n");
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_EXIT);
    EXPECT_EQ(core.variables->getInt("s.status.fullscreenatexit"), 0);
}

// The parser's compiled form of
//   [if estimate=$a] if [elseif estimate=$b] elseif [else] else [/if]
//   [loop estimate=$n] loop [/loop] end
std::string compiledConditions(bool withEstimate)
{
    // The index attribute says where to go when the condition does not hold. The escape \x0b ends
    // before "index" and "goto" because i and g are not hex digits; a name starting with a to f
    // would be swallowed by it.
    auto condition = [&](const char* variable, const char* target) {
        Attributes attributes = {{"\x0bindex", target}};
        if (withEstimate)
            attributes.push_back({"estimate", variable});
        return attributes;
    };
    // The targets count blocks from 0: if 0, its body 1, elseif 3, its body 4, the else body 6,
    // loop 7, its body 8, end 10. The gotos at 2 and 5 leave the branches for 7, and the one at 9
    // goes back to test the loop again. Inserting a block means renumbering the targets behind it.
    return CBinaryScenario()
        .block("if", 1, condition("$a", "3"))
        .block("probe", 2, {{"at", "if"}})
        .block("\x0bgoto", 0, {{"\x0bindex", "7"}})
        .block("elseif", 3, condition("$b", "6"))
        .block("probe", 4, {{"at", "elseif"}})
        .block("\x0bgoto", 0, {{"\x0bindex", "7"}})
        .block("probe", 6, {{"at", "else"}})
        .block("loop", 8, condition("$n", "10"))
        .block("probe", 9, {{"at", "loop"}})
        .block("\x0bgoto", 0, {{"\x0bindex", "7"}})
        .block("probe", 11, {{"at", "end"}})
        .bytes();
}

TEST(Runner, ConditionsAndLoopsTakeTheirCompiledJumps)
{
    // With a = 0, b = 0 and n = 3 the if goes to 3, the elseif to 6, and the loop body runs for n
    // = 3, 2 and 1 before 0 leads to the end. In the last case the variables would satisfy the
    // conditions, but without an estimate a condition counts as false: "else" runs and the loop is
    // passed over.
    struct Case {
        int32_t a, b, n;
        bool withEstimate;
        std::vector<std::string> expected;
    } cases[] = {
        {1, 1, 0, true, {"if", "end"}},
        {0, 1, 1, true, {"elseif", "loop", "end"}},
        {0, 0, 3, true, {"else", "loop", "loop", "loop", "end"}},
        {1, 1, 2, false, {"else", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.expected));
        RunnerFixture f({{"main.iet", compiledConditions(c.withEstimate)}});
        CTolvane& core = *f.core;
        core.variables->setInt("a", c.a);
        core.variables->setInt("b", c.b);
        core.variables->setInt("n", c.n);
        // Counting n down in the loop body is what ends the loop; otherwise the runner would go
        // round it without leaving the frame.
        f.probe.action = [&](CScriptBlock& block) {
            if (block.getAttribute("at") == "loop")
                core.variables->setInt("n", core.variables->getInt("n") - 1);
        };
        f.frame();
        EXPECT_EQ(f.at(), c.expected);
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_EXIT);
    }
}

TEST(Runner, AnIndexOutsideTheFileIsItsEnd)
{
    // The file has the indexes 0 to 2, so 3 is the first one behind it. The two extremes of
    // int32_t would expose arithmetic on the index that overflows before the range check.
    for (const char* target : {"-1", "-2147483648", "3", "2147483647"}) {
        SCOPED_TRACE(target);
        CBinaryScenario main;
        probes(main, {"first"}).block("\x0bgoto", 0, {{"\x0bindex", target}});
        probes(main, {"never"});
        RunnerFixture f({{"main.iet", main.bytes()}});
        f.frame();
        EXPECT_EQ(f.at(), std::vector<std::string>{"first"});
        EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_EXIT);
    }
    // A caret brought back by a return (or a save) with such an index ends
    // that file too, and the return goes on to its own caller.
    CBinaryScenario main;
    probes(main, {"main"});
    RunnerFixture f({{"main.iet", main.bytes()}});
    CTolvane& core = *f.core;
    // The last caret pushed is returned to first. Index 1 is the end of this one-block file, so
    // the runner returns to -5, treats that as an end too, returns to index 0, runs "main" and
    // exits with the stack empty.
    core.callStack.push_back(CCaret("main.iet", 0));
    core.callStack.push_back(CCaret("main.iet", -5));
    core.caret.index = 1;
    f.frame();
    EXPECT_EQ(f.at(), std::vector<std::string>{"main"});
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_EXIT);
}

TEST(Waits, ATimedWaitEndsAfterItsTimeAndOnAClickWhenItTakesInput)
{
    // A timed wait ends once more than its time has passed, so 500 ms take 501. A click shortens
    // it only with input 1, and then in the first 16 ms frame. Input 2 gives way to skipping and
    // otherwise runs its full time. Without attributes the wait is over at the next frame.
    struct Case {
        Attributes attributes;
        bool skipping;
        bool click;
        uint32_t endsAfter; // 0: not at all in the frames tried
    } cases[] = {
        {{{"time", "500"}}, false, false, 501},
        {{{"time", "500"}}, false, true, 501},
        {{{"time", "500"}, {"input", "1"}}, false, true, 16},
        {{{"time", "1000"}, {"input", "2"}}, true, false, 1},
        {{{"time", "1000"}, {"input", "2"}}, false, false, 1001},
        {{}, false, false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.attributes));
        CBinaryScenario main;
        main.block("wait", 1, c.attributes);
        probes(main, {"after"});
        RunnerFixture f({{"main.iet", main.bytes()}});
        CTolvane& core = *f.core;
        if (c.skipping)
            core.setCommandSkip(true, false);
        // The scenario has no read marks yet, so a command skip would stop at its first block if
        // unread text were not allowed.
        core.skipUnread = true;
        // A frame of 0 ms reaches the wait without using up any of its time.
        f.frame(0);
        uint32_t waited = 0;
        while (f.at().empty() && waited < 2000) {
            if (c.click)
                f.tap(KEY_ENTER);
            // The first step is a normal frame and the rest are single milliseconds, so the end of
            // a wait is found to the millisecond.
            uint32_t step = waited == 0 ? 16 : 1;
            f.frame(step);
            waited += step;
        }
        if (c.skipping) {
            // Nothing waited: the next block ran in the first frame.
            EXPECT_EQ(waited, 0u);
        } else {
            EXPECT_EQ(waited, c.endsAfter);
        }
        // s.clickskip is set when the click itself cut the wait short. The second case clicks as
        // well, but its wait takes no input and runs to its end, so the variable stays 0.
        EXPECT_EQ(core.variables->getInt("s.clickskip"), c.click && c.endsAfter == 16 ? 1 : 0);
    }
}

TEST(Waits, AClickWaitEndsOnDecideOrTheAutoModeDeadline)
{
    CBinaryScenario main;
    main.block("@", 1);
    probes(main, {"one"}).block("@", 3);
    probes(main, {"two"});
    RunnerFixture f({{"main.iet", main.bytes()}});
    CTolvane& core = *f.core;
    f.frame();
    // Time alone does not end a click wait, however long the frame.
    f.frame(5000);
    EXPECT_TRUE(f.at().empty());
    f.tapAndFrame(KEY_ENTER);
    EXPECT_EQ(f.at(), std::vector<std::string>{"one"});
    // A decide that ends a completed click wait is its normal end and does not count as a skip.
    EXPECT_EQ(core.variables->getInt("s.clickskip"), 0);

    // Auto mode arms the deadline once the text is complete.
    core.variables->setInt("s.automodewait", 300);
    core.setAutoMode(true, true);
    f.frame();
    // A deadline of 0 means that none is armed, so this is checked before the value itself.
    ASSERT_NE(core.caret.deadline, 0u);
    EXPECT_EQ(core.caret.deadline, f.clock.now() + 300);
    // This frame lands exactly on the deadline, which is not enough: the wait ends when the clock
    // has passed it, one millisecond later.
    f.frame(300);
    EXPECT_EQ(f.at().size(), 1u);
    f.frame(1);
    EXPECT_EQ(f.at(), (std::vector<std::string>{"one", "two"}));
}

// A message layer whose text is still appearing until the effect ends.
class CTypingLayer : public CLinkableTextLayer {
public:
    using CLinkableTextLayer::CLinkableTextLayer;
    // The effect lasts 60000 ms, far beyond the few 16 ms frames of the test, so only a key press
    // can complete the text.
    void type() { m_appearanceTweens.insert(registerTween(new TTween<int>([](int) {}, 0, 1, 60000, 0))); }
};

TEST(Waits, TheFirstDecideCompletesTheTextAndTheNextEndsTheWait)
{
    CBinaryScenario main;
    main.block("@", 1);
    probes(main, {"after"});
    RunnerFixture f({{"main.iet", main.bytes()}});
    CTolvane& core = *f.core;
    auto layer = std::make_shared<CTypingLayer>(nullptr, nullptr);
    core.stage->currentMessageLayer = layer;
    // A glyph needs both the info that names its layer and a child of that name in the root layer.
    // With either missing, an empty shownGlyph would say nothing about the text.
    core.glyphInfos[""].glyphSet = true;
    core.glyphInfos[""].glyphLayer = "glyph";
    core.stage->rootLayer->setChild("glyph", std::make_shared<CTolvaneLayer>(nullptr, nullptr));
    core.stage->rootLayer->flip();
    core.setAutoMode(true, true);
    layer->type();
    f.frame();
    f.frame();
    // No glyph and no auto-mode deadline while the text appears.
    EXPECT_TRUE(core.shownGlyph.empty());
    EXPECT_EQ(core.caret.deadline, 0u);
    // Switched off again so that the key presses below are the only thing that can end the wait.
    core.setAutoMode(false, false);
    // This decide completes the text and counts as a skip, but the wait goes on. The glyph appears
    // in the following frame, and it takes the second decide to run "after" and remove the glyph.
    f.tapAndFrame(KEY_ENTER);
    EXPECT_EQ(core.variables->getInt("s.clickskip"), 1);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    f.frame();
    EXPECT_EQ(core.shownGlyph, "glyph");
    f.tapAndFrame(KEY_ENTER);
    EXPECT_EQ(f.at(), std::vector<std::string>{"after"});
    EXPECT_TRUE(core.shownGlyph.empty());
}

TEST(Waits, SoundVideoAndTextWaitsWithNothingToWaitForEndAtOnce)
{
    // No such channel, no such layer, no message layer.
    for (const char* key : {"se", "video", "scenario"}) {
        SCOPED_TRACE(key);
        CBinaryScenario main;
        main.block("wait", 2, {{key, "1"}});
        probes(main, {"after"});
        RunnerFixture f({{"main.iet", main.bytes()}});
        // One frame meets the wait, and the next has to find nothing to wait for and move on.
        f.frame();
        f.frame();
        EXPECT_EQ(f.console.output, "");
        EXPECT_EQ(f.at(), std::vector<std::string>{"after"});
    }
}

// A click wait at the start; a handler's label further on.
std::map<std::string, std::string> handlerFiles()
{
    // The indexes are @ 0, main 1, @ 2, clicked 3, @ 4; a label takes no index of its own. After
    // the first frame the caret waits at 1, and a handler's jump to "clicked" moves it to 3. The
    // tests check for these two numbers.
    CBinaryScenario main;
    main.block("@", 1);
    probes(main, {"main"}).block("@", 3).label("clicked");
    probes(main, {"clicked"}).block("@", 5);
    return {{"main.iet", main.bytes()}};
}

// A handler queued while the queue runs waits for the next mode's end.
void queueLateHandler(CoreFixture& f)
{
    // The callback runs while the queue is being worked through and adds to that same queue. A
    // loop over the live vector could run "late" in the same pass or lose its place when the
    // vector grows.
    f.lua().onEvent = [&f](const CScriptBlock& block) {
        if (block.getName() == "queued")
            f.core->queuedHandlers.emplace_back("late");
    };
}

TEST(LayerEvents, OneClickAndOneRolloverAFrameUnlessTheyPenetrate)
{
    RunnerFixture f(handlerFiles());
    CTolvane& core = *f.core;
    f.frame();
    CScriptBlock handler("setonclick", "label", "clicked", 0);
    // Five of the seven events get through. The first click and the first rollover use up their
    // turn for the frame, so "second" and "over again" are dropped. "through" is let past the mark
    // because it penetrates, and drags are not limited.
    core.onLayerEvent(ILayer::EVENT_CLICK, false, handler);
    core.onLayerEvent(ILayer::EVENT_CLICK, false, CScriptBlock("second"));
    core.onLayerEvent(ILayer::EVENT_CLICK, true, CScriptBlock("through"));
    core.onLayerEvent(ILayer::EVENT_ROLLOVER, false, CScriptBlock("over"));
    core.onLayerEvent(ILayer::EVENT_ROLLOVER, false, CScriptBlock("over again"));
    core.onLayerEvent(ILayer::EVENT_DRAG, false, CScriptBlock("drag"));
    core.onLayerEvent(ILayer::EVENT_DRAG, false, CScriptBlock("drag again"));
    EXPECT_EQ(f.lua().filteredEvents,
              (std::vector<std::string>{"setonclick", "through", "over", "drag", "drag again"}));
    // The jump ran at once; the runner takes the target in the next frame.
    EXPECT_EQ(core.caret.index, 3);
    f.frame();
    EXPECT_EQ(f.at(), std::vector<std::string>{"clicked"});
    // The update clears the marks; avoid mode ignores every event.
    core.onLayerEvent(ILayer::EVENT_CLICK, false, CScriptBlock("next frame"));
    core.avoidOn = true;
    core.onLayerEvent(ILayer::EVENT_CLICK, true, CScriptBlock("avoided"));
    EXPECT_EQ(f.lua().filteredEvents.back(), "next frame");
}

TEST(LayerEvents, AHandlerDuringATransitionRunsWhenItEnds)
{
    RunnerFixture f(handlerFiles());
    CTolvane& core = *f.core;
    f.frame();
    // The transition tag's direct switch, then a click.
    core.caret.setStatus(CTolvane::STATUS_TRANSITION);
    // The handler would jump to "clicked", but during the transition it is only queued: the next
    // frame leaves both the index and the status as they are.
    core.onLayerEvent(ILayer::EVENT_CLICK, false, CScriptBlock("setonclick", "label", "clicked", 0));
    EXPECT_EQ(core.queuedHandlers.size(), 1u);
    f.frame();
    EXPECT_EQ(core.caret.index, 1);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_TRANSITION);
    // Decide ends the transition, which empties the queue and runs the jump. The block at its
    // target follows in the next frame.
    f.tapAndFrame(KEY_ENTER);
    EXPECT_TRUE(core.queuedHandlers.empty());
    EXPECT_EQ(core.variables->getInt("s.clickskip"), 1);
    f.frame();
    EXPECT_EQ(f.at(), std::vector<std::string>{"clicked"});
}

// A stage that counts its commits.
class CCountingStage : public CStage {
public:
    using CStage::CStage;
    void flip() override
    {
        // Counts and still commits, so the stage behaves as usual while the test watches it.
        ++flips;
        CStage::flip();
    }
    int flips = 0;
};

// A full-window movie that plays until stopped; stopping ends it through
// its own end callback, as the movie tag binds it.
class CPlayingVideo : public CVideo {
public:
    using CVideo::CVideo;
    bool isPlaying() const override { return playing; }
    void stop() override
    {
        ++stops;
        // Cleared before the callback, so code called from it already sees the movie as ended.
        playing = false;
        // Calling an empty std::function throws, and a test may use this class without setting the
        // callback.
        if (onEnd)
            onEnd();
    }
    bool playing = true;
    int stops = 0;
    std::function<void()> onEnd;
};

TEST(Modes, FinishingATransitionCommitsAndLeavesOnce)
{
    for (bool withTween : {true, false}) {
        SCOPED_TRACE(withTween);
        RunnerFixture f(handlerFiles());
        CTolvane& core = *f.core;
        // The new stage takes over the root layer of the one it replaces, so the layers the core
        // set up stay in use.
        auto stage = std::make_shared<CCountingStage>(nullptr);
        stage->rootLayer = core.stage->rootLayer;
        core.stage = stage;
        f.frame();
        core.caret.setStatus(CTolvane::STATUS_TRANSITION);
        core.queuedHandlers.emplace_back("queued");
        queueLateHandler(f);
        // With a tween, the key press finishes it and its callback ends the transition; without
        // one, the runner has to end it itself. Both ways must commit once. A second leave would
        // also run "late", which the expected event list rules out.
        if (withTween) {
            auto* tween = new TTween<float>([](float) {}, 0, 1, 1000, 0);
            tween->setFinishCallback(core.armWaitEnd([&core] { core.onTransitionEnd(); }));
            core.transitionTween = registerTween(tween);
        }
        f.tapAndFrame(KEY_ENTER);
        EXPECT_EQ(stage->flips, 1);
        EXPECT_EQ(f.lua().filteredEvents, std::vector<std::string>{"queued"});
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    }
}

TEST(Modes, AVideoThatEndedOrIsSkippedLeavesOnce)
{
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing);
        RunnerFixture f(handlerFiles());
        CTolvane& core = *f.core;
        auto video = std::make_shared<CPlayingVideo>(nullptr);
        video->playing = playing;
        core.stage->video = video;
        // Allows the key to skip the movie.
        core.videoSkipMode = 1;
        f.frame();
        core.caret.setStatus(CTolvane::STATUS_VIDEO);
        core.queuedHandlers.emplace_back("queued");
        queueLateHandler(f);
        int leaves = 0;
        // Counts how often the end callback leaves the mode. A movie that ended earlier is not
        // stopped again, so the callback stays silent and the runner leaves by itself: 0 stops and
        // 0 leaves, against 1 and 1 for a playing one.
        video->onEnd = core.armWaitEnd([&] {
            ++leaves;
            core.leaveMode();
        });
        f.tapAndFrame(KEY_ENTER);
        EXPECT_EQ(video->stops, playing ? 1 : 0);
        EXPECT_EQ(leaves, playing ? 1 : 0);
        // "late" is missing from the list because the mode was left once; leaving twice would have
        // run it too.
        EXPECT_EQ(f.lua().filteredEvents, std::vector<std::string>{"queued"});
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
        EXPECT_EQ(core.variables->getInt("s.clickskip"), playing ? 1 : 0);
    }
}

TEST(Modes, HideAndBacklogComeAndGoWithTheirKeys)
{
    RunnerFixture f(handlerFiles());
    CTolvane& core = *f.core;
    auto window = std::make_shared<CTolvaneLayer>(nullptr, nullptr);
    core.stage->rootLayer->setChild("window", window);
    core.stage->rootLayer->flip();
    core.hideAllowed = true;
    core.hideWindowLayers = {"window"};
    core.hideInHandler = CScriptBlock("hidein");
    core.hideOutHandler = CScriptBlock("hideout");
    f.frame();
    f.tapAndFrame(KEY_SPACE);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_HIDE);
    // A fade starts at its first step.
    f.frame();
    // One second is long enough for the fade to finish.
    f.frame(1000);
    EXPECT_EQ(window->getAlpha(), 0.0f);
    // Any key brings the window back, and only that.
    f.tapAndFrame(KEY_ENTER);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    // The window is visible as soon as the key is handled, while its alpha needs the following
    // frames to return to 1.
    EXPECT_TRUE(window->getVisible());
    EXPECT_EQ(f.lua().filteredEvents, (std::vector<std::string>{"hidein", "hideout"}));
    f.frame();
    f.frame(1000);
    EXPECT_EQ(window->getAlpha(), 1.0f);
    // The key that brought the window back did not also decide the click wait underneath.
    EXPECT_TRUE(f.at().empty());

    // With no pages the backlog closes at the next frame.
    core.backlogAllowed = true;
    core.backlogInHandler = CScriptBlock("backlogin");
    core.backlogOutHandler = CScriptBlock("backlogout");
    f.tapAndFrame(38);
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_BACKLOG);
    f.frame();
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.lua().filteredEvents.back(), "backlogout");
}

// Without the routine the map has no rclick.iet, so entering it has to fail. With it, the indexes
// there are menu 0, @ 1, leave 2, wait 3, return 4.
std::map<std::string, std::string> rclickFiles(bool withRoutine)
{
    std::map<std::string, std::string> files = handlerFiles();
    if (withRoutine) {
        CBinaryScenario routine;
        probes(routine, {"menu"}).block("@", 2).label("leave");
        // The wait of 0 ms holds the routine until a later frame, so the test can look at it
        // between "leave" and the return.
        probes(routine, {"leave"}).block("wait", 4, {{"time", "0"}}).block("return", 5);
        files["rclick.iet"] = routine.bytes();
    }
    return files;
}

TEST(RightClickRoutine, EntersOnItsKeyAndLeavesThroughItsLabel)
{
    RunnerFixture f(rclickFiles(true));
    CTolvane& core = *f.core;
    core.rclickAllowed = true;
    f.frame();
    f.tapAndFrame(KEY_ESCAPE);
    EXPECT_EQ(f.at(), std::vector<std::string>{"menu"});
    EXPECT_TRUE(core.inRclickRoutine);
    EXPECT_EQ(core.callStack.size(), 1u);
    size_t saves = f.saves().size();
    // Inside the routine the same key does not enter it again but jumps to its "leave" label.
    f.tapAndFrame(KEY_ESCAPE);
    EXPECT_EQ(f.at(), (std::vector<std::string>{"menu", "leave"}));
    // A wait ends when the clock has passed its deadline, so even one of 0 ms needs a frame that
    // advances the time.
    f.frame(1);
    EXPECT_FALSE(core.inRclickRoutine);
    EXPECT_EQ(core.caret.file, "main.iet");
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.saves().size(), saves + 1);
}

TEST(RightClickRoutine, ARoutineThatCannotBeEnteredOrLeftLeavesTheWaitAsItIs)
{
    // No routine file: the call fails and the routine is not entered.
    RunnerFixture missing(rclickFiles(false));
    missing.core->rclickAllowed = true;
    missing.frame();
    missing.tapAndFrame(KEY_ESCAPE);
    EXPECT_FALSE(missing.core->inRclickRoutine);
    EXPECT_EQ(missing.core->caret.status, CTolvane::STATUS_CLICK_WAIT);
    EXPECT_TRUE(missing.core->callStack.empty());

    // Inside a routine whose depth outlived its call stack, and without its
    // label, leaving stops at the empty stack and keeps waiting.
    std::map<std::string, std::string> files = handlerFiles();
    files["rclick.iet"] = CBinaryScenario().block("@", 1).bytes();
    RunnerFixture f(files);
    CTolvane& core = *f.core;
    f.frame();
    // A jump pushes no caller, unlike a call. The stack therefore stays empty while the flag and a
    // depth of 3 claim that the routine was entered from somewhere.
    ASSERT_FALSE(core.jump(CScenarioFile("rclick.iet"), CScenarioLabel()));
    core.inRclickRoutine = true;
    core.rclickDepth = 3;
    f.frame();
    f.tapAndFrame(KEY_ESCAPE);
    EXPECT_TRUE(core.inRclickRoutine);
    EXPECT_EQ(core.caret.file, "rclick.iet");
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
}

TEST(ReadMarks, AHandlerThatMovesTheCaretKeepsTheOldBlockFromRunning)
{
    CBinaryScenario main;
    probes(main, {"old"}).label("elsewhere");
    probes(main, {"new"});
    RunnerFixture f({{"main.iet", main.bytes()}});
    CTolvane& core = *f.core;
    // skipUnread is left off, so the skip ends at the first unread block, here "old" at index 0.
    // Its handler moves the caret to "elsewhere" just before that block would run.
    core.setCommandSkip(true, false);
    core.commandSkipOutHandler = CScriptBlock("setoncommandskipout", "label", "elsewhere", 0);
    f.frame();
    EXPECT_EQ(f.at(), std::vector<std::string>{"new"});
    EXPECT_FALSE(core.commandSkipOn);
    // Index 0 must not be marked: "old" was reached but did not run.
    EXPECT_EQ(core.readMarks["main.iet"], std::unordered_set<int32_t>{1});
}

TEST(DebugSkip, RunsThroughWaitsToItsTargetInOneFrame)
{
    // The indexes are @ 0, one 1, wait 2, two 3, @ 4, three 5. In a single frame the skip passes
    // the first click wait and the 60 seconds, and it stops with the caret at 5, behind the second
    // @ and before "three".
    CBinaryScenario main;
    main.block("@", 1);
    probes(main, {"one"}).block("wait", 3, {{"time", "60000"}});
    probes(main, {"two"}).block("@", 5);
    probes(main, {"three"});
    RunnerFixture f({{"main.iet", main.bytes()}});
    CTolvane& core = *f.core;
    core.luaOnDebugSkipOut = "skipped";
    core.debugSkipTarget = 5;
    f.frame();
    EXPECT_EQ(f.at(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(core.debugSkipTarget, 0);
    EXPECT_EQ(core.caret.index, 5);
    EXPECT_EQ(f.lua().calls.back(), "skipped");
}

TEST(DebugSkip, TheModesAndTheModeKeysEndTheFrame)
{
    for (CTolvane::STATUS mode : {CTolvane::STATUS_HIDE, CTolvane::STATUS_BACKLOG, CTolvane::STATUS_VIDEO,
                                  CTolvane::STATUS_HTTP, CTolvane::STATUS_CLICK_WAIT}) {
        SCOPED_TRACE(mode);
        RunnerFixture f(handlerFiles());
        CTolvane& core = *f.core;
        f.frame();
        // handlerFiles() begins with a click wait, so that state is already reached after the
        // first frame.
        if (mode != CTolvane::STATUS_CLICK_WAIT)
            core.caret.setStatus(mode);
        // A debug skip makes several passes within one frame. These modes and the mode key wait
        // for something a later frame brings, so frame() has to return with the target still set;
        // otherwise it would loop here.
        core.debugSkipTarget = 99;
        auto video = std::make_shared<CPlayingVideo>(nullptr);
        core.stage->video = video;
        // Keys that stay decided for the whole frame.
        core.input->setKeyState(KEY_A, true);
        core.autoModeAllowed = true;
        f.frame();
        EXPECT_EQ(core.debugSkipTarget, 99);
    }
}

TEST(WaitInput, BoundKeysAndTheScreenDirectionComeFirstAndOnlyInClickWaitsAndStops)
{
    // In a click wait and in a stop the bound key jumps to index 3. In a timed wait it does
    // nothing and the caret stays at 1, and auto mode stays off there as well.
    for (CTolvane::STATUS status : {CTolvane::STATUS_CLICK_WAIT, CTolvane::STATUS_STOP, CTolvane::STATUS_WAIT}) {
        SCOPED_TRACE(status);
        RunnerFixture f(handlerFiles());
        CTolvane& core = *f.core;
        f.frame();
        core.caret.status = status;
        core.autoModeAllowed = true;
        core.pushKeyHandlers[KEY_A] = CScriptBlock("setonpush", "label", "clicked", 0);
        f.tapAndFrame(KEY_A);
        bool takesInput = status != CTolvane::STATUS_WAIT;
        // The bound key wins over auto mode on the same key.
        EXPECT_EQ(core.caret.index, takesInput ? 3 : 1);
        EXPECT_EQ(core.autoModeOn, false);
    }
    RunnerFixture f(handlerFiles());
    CTolvane& core = *f.core;
    f.frame();
    // This handler answers a key that is held down. The key is released further on so that it does
    // not fire again in the frames of the direction test.
    core.repeatKeyHandlers[66] = CScriptBlock("setonpush", "label", "clicked", 0);
    core.input->setKeyState(66, true);
    f.frame();
    EXPECT_EQ(core.caret.index, 3);
    f.frame();
    EXPECT_EQ(f.at(), std::vector<std::string>{"clicked"});
    core.input->setKeyState(66, false);
    f.frame();

    core.dirChangeHandler = CScriptBlock("setondirchg");
    // The change from 0 to 2 is published as the current and the previous direction.
    // previousScreenDirection then follows, so an unchanged direction is not taken for a new
    // change in the next frame.
    core.screenDirection = 2;
    f.frame();
    EXPECT_EQ(core.variables->getInt("s.status.screendirection"), 2);
    EXPECT_EQ(core.variables->getInt("s.status.screendirectionprevious"), 0);
    EXPECT_EQ(core.previousScreenDirection, 2);
    EXPECT_EQ(f.lua().filteredEvents.back(), "setondirchg");

    // F5 reloads the scenarios in debug mode.
    f.tapAndFrame(116);
    EXPECT_EQ(f.services->messageBoxes, std::vector<std::string>{"デバッグ"});
}

// A request whose socket sends, then answers after a number of polls.
class CFakeHttpSocket : public CHttpSocket {
public:
    CFakeHttpSocket() : CHttpSocket("example.com", 80) {}
    uint32_t getPendingSendSize() const override { return pending; }
    // true means failure, here and in receiveResponse(). A successful send empties the pending
    // size, which is how the client can tell that sending is done.
    bool connectAndSend() override
    {
        if (sendFails)
            return true;
        pending = 0;
        return false;
    }
    bool receiveResponse(std::unique_ptr<char[]>& body, uint32_t& length) override
    {
        if (receiveFails)
            return true;
        // Returning false without a body means that the answer is not there yet. Starting from 2,
        // the first poll leaves 1 and waits, and the second reaches 0 and answers.
        if (--pollsToAnswer > 0)
            return false;
        // Six bytes hold "hello" and its terminator; the reported length of 5 leaves the
        // terminator out.
        body = std::make_unique<char[]>(6);
        std::copy_n("hello", 6, body.get());
        length = 5;
        return false;
    }
    int getStatusCode() const override { return 200; }
    uint32_t pending = 10;
    bool sendFails = false;
    bool receiveFails = false;
    int pollsToAnswer = 2;
};

class CFakeHttp : public CTolvaneHttp {
public:
    using CTolvaneHttp::CTolvaneHttp;
    // Records the result in place of the base class's handling, so a test sees exactly what the
    // request ended with.
    void finish(int code, const std::string& text) override { finished.emplace_back(code, text); }
    std::vector<std::pair<int, std::string>> finished;
};

TEST(Http, TheRequestIsPolledToItsEndAndTheModeLeftAfterIt)
{
    // An answered request takes three frames: one to send and two polls. A failed send ends in the
    // first frame and a failed receive in the second. A cancelled request drops its socket and
    // leaves in the same frame, without calling finish().
    struct Case {
        const char* what;
        bool sendFails, receiveFails, cancel;
        std::vector<std::pair<int, std::string>> finished;
        int framesInMode;
    } cases[] = {
        {"answered", false, false, false, {{200, "hello"}}, 3},
        {"sending fails", true, false, false, {{-2, "サーバとの通信に失敗しました"}}, 1},
        {"receiving fails", false, true, false, {{-3, "サーバからの受信に失敗しました"}}, 2},
        {"cancelled", false, false, true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunnerFixture f(handlerFiles());
        CTolvane& core = *f.core;
        auto http = std::make_shared<CFakeHttp>(&core);
        auto socket = std::make_shared<CFakeHttpSocket>();
        socket->sendFails = c.sendFails;
        socket->receiveFails = c.receiveFails;
        // The test keeps its own pointer to the socket, so the nullptr checked at the end means
        // that the client let go of it.
        http->getSocket() = socket;
        core.httpClient = http;
        core.variables->setInt("s.http.cancel", c.cancel ? 1 : 0);
        f.frame();
        core.caret.setStatus(CTolvane::STATUS_HTTP);
        int frames = 0;
        // The bound of 10 frames turns a mode that is never left into a failed check instead of a
        // hang.
        while (core.caret.status == CTolvane::STATUS_HTTP && frames < 10) {
            f.frame();
            ++frames;
        }
        std::vector<std::pair<int, std::string>> expected;
        for (const auto& [code, text] : c.finished)
            expected.emplace_back(code, core.fromUtf8(text));
        EXPECT_EQ(http->finished, expected);
        // The frame after the end finds no socket and leaves.
        EXPECT_EQ(frames, c.framesInMode + 1);
        EXPECT_EQ(http->getSocket(), nullptr);
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    }
}

TEST(Callbacks, TheDialogStoresItsResultAndCutTextAndEndsItsMode)
{
    CharsetScope charset(CHARSET_SHIFT_JIS);
    RunnerFixture f(handlerFiles());
    CTolvane& core = *f.core;
    f.frame();
    core.caret.setStatus(CTolvane::STATUS_DIALOG);
    core.dialogResultVariable = "result";
    core.dialogTextVariable = "text";
    core.dialogMaxLength = 2;
    // Sets up what an open dialog leaves behind: suppressed touch and a key held down. Closing
    // must undo both, or the Enter that confirmed the dialog would also decide the click wait
    // after it.
    core.touch->setSuppressed(true);
    core.input->setKeyState(KEY_ENTER, true);
    core.input->update(1);
    // The maximum length counts characters, not bytes. Of three characters two remain, which are
    // four bytes in Shift_JIS.
    core.onDialogClosed(1, "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86"); // あいう
    EXPECT_EQ(core.variables->getInt("result"), 1);
    EXPECT_EQ(core.variables->getString("text"), "\x82\xa0\x82\xa2"); // あい
    EXPECT_FALSE(core.touch->isSuppressed());
    EXPECT_FALSE(core.input->isDown(KEY_ENTER));
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);

    core.setVariableFromUtf8("name", "\xe6\xbc\xa2"); // 漢
    EXPECT_EQ(core.variables->getString("name"), "\x8a\xbf");
}

TEST(Callbacks, TheTextEntryEndsItsModeNowAndItsObjectsGoAtTheNextUpdate)
{
    RunnerFixture f(handlerFiles());
    CTolvane& core = *f.core;
    f.frame();
    core.caret.setStatus(CTolvane::STATUS_WAIT);
    // Plain integers are enough here, because the test is about how long the core keeps the
    // objects and not about what they do.
    auto field = std::make_shared<int>(1);
    auto window = std::make_shared<int>(2);
    core.textEntryField = field;
    core.textEntryWindow = window;
    std::weak_ptr<int> fieldAlive = field, windowAlive = window;
    // After these resets the core holds the last references, and the weak pointers show when it
    // gives them up.
    field.reset();
    window.reset();
    core.onTextEntryEnd();
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    // Both objects must outlive the callback: one of them may be what called it, and destroying it
    // then would pull it away from under its own running code.
    EXPECT_FALSE(fieldAlive.expired() || windowAlive.expired());
    f.frame();
    EXPECT_TRUE(fieldAlive.expired() && windowAlive.expired());
}

TEST(DebugSkip, AStopBeforeTheTargetEndsTheSkip)
{
    CBinaryScenario main;
    probes(main, {"one", "stops", "after"});
    RunnerFixture f({{"main.iet", main.bytes()}});
    CTolvane& core = *f.core;
    // The probe puts the core into a stop from within a block, well before the skip's target of
    // 99.
    f.probe.action = [&](CScriptBlock& block) {
        if (block.getAttribute("at") == "stops")
            core.setStatus(CTolvane::STATUS_STOP);
    };
    // A key bound in the stop: each pass of the runner offers it to the
    // event filter, which swallows it. Should the skip never end, the
    // filter ends it after many passes so that the frame returns.
    int passes = 0;
    f.lua().eventVerdict = 2;
    // Counts the passes through the event filter and works as an emergency exit: at 1000 it clears
    // the target, so a skip that does not end gives a failed check instead of a hang.
    f.lua().onEvent = [&](const CScriptBlock&) {
        if (++passes == 1000)
            core.debugSkipTarget = 0;
    };
    core.pushKeyHandlers[66] = CScriptBlock("setonpush", "label", "", 0);
    core.luaOnDebugSkipOut = "skipped";
    core.debugSkipTarget = 99;
    f.tap(66);
    f.frame();
    // The check for a target of 0 would also hold after the emergency exit. This one shows that
    // the runner ended the skip itself.
    EXPECT_LT(passes, 1000);
    EXPECT_EQ(core.debugSkipTarget, 0);
    // Ending the skip leaves the stop in force, so "after" does not run, and the skip-out function
    // is called although the target was not reached.
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_STOP);
    EXPECT_EQ(f.at(), (std::vector<std::string>{"one", "stops"}));
    ASSERT_FALSE(f.lua().calls.empty());
    EXPECT_EQ(f.lua().calls.back(), "skipped");
}

TEST(DebugReload, TheMessageBoxSaysWhatTheReloadDid)
{
    RunnerFixture f(handlerFiles());
    CTolvane& core = *f.core;
    f.frame();
    // The key is tried in a click wait, so the test first makes sure that the runner has arrived
    // there.
    ASSERT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
    f.tapAndFrame(116);
    EXPECT_EQ(f.services->messageBoxes, std::vector<std::string>{"デバッグ"});
    // The title and the text of the box are recorded separately; the title is checked above, and
    // this is the full text with its line breaks.
    EXPECT_EQ(f.services->messageTexts,
              std::vector<std::string>{"読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
                                       "スクリプトを編集した場合は、\n実行位置がずれることによって、\n"
                                       "異常な動作になることがあります。"});
}

} // namespace
