// The engine object's script-control methods, called from Lua functions the
// way the tag "calllua" calls them, on a core of recording fakes.

#include "tests/lua/LuaTestSupport.h"

#include "core/script/CTolvaneVariables.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace luatest;

namespace {

const Files FILES = {
    {"main.iet", "[wait time=1]\n*second\n[wait time=2 mode=x]\n\n*third\n[wait time=3]\n"},
    {"other.iet", "[first]\n[second x=1 y=two]\n"},
};

// Put into the verdict before callLogFilter runs, so that any write to it shows up as a different
// value.
constexpr int UNTOUCHED_VERDICT = -77;

// Counts only SAVE entries, so other kinds of recorded call don't disturb the tests that expect no
// save.
long savesOf(const CTolvane& core)
{
    const std::vector<CRecordingSaveData::CCall>& calls = saveCalls(core);
    return std::count_if(calls.begin(), calls.end(), [](const CRecordingSaveData::CCall& call) {
        return call.kind == CRecordingSaveData::CCall::SAVE;
    });
}

// Each instance starts with main.iet as the current script at index 0 and an empty call stack.
// Settings can be replaced by tests that need another debug level.
struct ControlFixture : LuaFixture {
    explicit ControlFixture(Settings settings = debugSettings()) : LuaFixture(FILES, std::move(settings)) {}
    CTolvane& c() { return *core; }
    // The result of a call as text: tostring of it, "table:" and the first
    // key of a table, "none" for no result at all.
    std::string result(const std::string& call)
    {
        // The call is passed as the argument list, so all its results, or none, reach the
        // function. select('#', ...) tells no result from an explicit nil, which would read "nil".
        // For an empty table next gives nil, hence "table:nil".
        return value("(function(...) if select('#', ...) == 0 then return 'none' end\n"
                     "  local r = ... if type(r) == 'table' then return 'table:' .. tostring(next(r)) end\n"
                     "  return r end)(" + call + ")");
    }
};

// A rejected argument must log exactly one line and leave the engine as it was. "none" pins that
// nothing at all is returned, which Lua code reads as nil; getScriptBlock differs by returning an
// empty table, so a script can index the answer without a check.
TEST(LuaScriptControl, ArgumentsOfTheWrongTypeAreReportedAndAnsweredWithNil)
{
    struct Case {
        const char* call;
        const char* message;
        const char* result;
    } cases[] = {
        {"engine:tag(5)", "tagの引数が不正です", "none"},
        {"engine:enqueueTag(true)", "tagの引数が不正です", "none"},
        {"engine:enqueueTag(nil)", "tagの引数が不正です", "none"},
        {"engine:var({})", "varの引数が不正です", "none"},
        {"engine:var(12)", "varの引数が不正です", "none"},
        {"engine:setTagFilter(print)", "setTagFilterの引数が不正です", "none"},
        {"engine:setEventFilter({})", "setEventFilterの引数が不正です", "none"},
        {"engine:setLogFilter(nil)", "setLogFilterの引数が不正です", "none"},
        {"engine:setEventHandler('onEnterFrame')", "setEventHandlerの引数が不正です", "none"},
        {"engine:setScriptStatus('1')", "setScriptStatusの引数が不正です", "none"},
        {"engine:setScriptStack('main.iet')", "setScriptStackの引数が不正です", "none"},
        {"engine:getScriptBlock('main.iet')", "getScriptBlockの引数が不正です", "table:nil"},
        {"engine:getScriptSize({})", "getScriptSizeの引数が不正です", "none"},
        {"engine:debug(5)", "debugの引数が不正です", "none"},
        {"engine:debugSkip(10)", "debugSkipの引数が不正です", "none"},
        {"engine:setHttpResponse(42)", "setHttpResponseの引数が不正です", "none"},
        {"engine:include(nil)", "includeの引数が不正です", "none"},
    };
    // A new fixture for every case keeps the log and state of one bad call from hiding the effect
    // of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ControlFixture f;
        f.lua().errorText = "kept";
        EXPECT_EQ(f.result(c.call), c.result);
        EXPECT_EQ(f.lines(), std::vector<std::string>{std::string("Lua: ") + c.message});
        // Nothing changed meanwhile.
        EXPECT_EQ(f.c().caret.status, STATUS_RUN);
        EXPECT_TRUE(f.c().caret.reservedTags.empty());
        EXPECT_EQ(f.c().debugSkipTarget, 0);
        int verdict = UNTOUCHED_VERDICT;
        // False with the verdict untouched means no filter is installed, so the rejected
        // setLogFilter(nil) has not left one behind either.
        EXPECT_FALSE(f.lua().callLogFilter("x", verdict));
        EXPECT_EQ(verdict, UNTOUCHED_VERDICT);
    }
}

TEST(LuaScriptControl, EnqueueTagBuildsTheBlockFromAStringOrATable)
{
    using Attributes = CScriptBlock::Attributes;
    // The value under key 1 becomes the name only if it is a string; [1] = 5 gives an empty name
    // and is not kept as an attribute. 16777217 is 2^24 + 1, which single precision can't hold, so
    // it arrives as 16777216. Rounding is towards minus infinity, so -1.5 gives -2 and -0.5 gives
    // -1. Values beyond 32 bits are clamped and NaN becomes 0.
    struct Case {
        const char* argument;
        const char* name;
        Attributes attributes;
    } cases[] = {
        {"'wait'", "wait", {}},
        {"{'wait', time = 500}", "wait", {{"time", "500"}}},
        // No name: the dispatcher ignores the block.
        {"{time = 500}", "", {{"time", "500"}}},
        {"{[1] = 5, x = 'y'}", "", {{"x", "y"}}},
        // Values other than numbers and strings, and other keys, are dropped.
        {"{'image', storage = {}, visible = true, [2] = 'x', [1.5] = 'y', [true] = 'z'}", "image", {}},
        // Numbers go through single precision and are rounded down.
        {"{'w', a = 2.7, b = -1.5, c = 16777217, d = -0.5, e = 'text', f = 3, g = -0}",
         "w",
         {{"a", "2"}, {"b", "-2"}, {"c", "16777216"}, {"d", "-1"}, {"e", "text"}, {"f", "3"}, {"g", "0"}}},
        {"{'w', big = 1e20, small = -1e20, nan = 0/0}",
         "w",
         {{"big", "2147483647"}, {"small", "-2147483648"}, {"nan", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        ControlFixture f;
        // A tag already waiting shows that the new block is appended: the size must become 2 and
        // the new block must be the last.
        f.c().caret.reservedTags.emplace_back("earlier");
        ASSERT_FALSE(f.run(std::string("engine:enqueueTag(") + c.argument + ")"));
        ASSERT_EQ(f.c().caret.reservedTags.size(), 2u);
        const CScriptBlock& block = f.c().caret.reservedTags.back();
        EXPECT_EQ(block.getName(), c.name);
        // The whole attribute set is compared, so a key that should have been dropped would fail
        // the case just as a missing one would.
        EXPECT_EQ(block.getAttributes(), c.attributes);
        // Code run from text has no file name to show.
        EXPECT_EQ(block.getLine(), -1);
        EXPECT_EQ(block.getFile(), "");
        EXPECT_EQ(f.lines(), std::vector<std::string>{});
    }
}

// result() turns every answer into text, so these checks fix the value but not whether Lua
// receives a number or a string.
TEST(LuaScriptControl, VarEvaluatesScenarioExpressions)
{
    ControlFixture f;
    f.c().variables->setInt("f.count", 20);
    f.c().variables->setString("name", "Rin");
    EXPECT_EQ(f.result("engine:var('1 + 2 * 3')"), "7");
    EXPECT_EQ(f.result("engine:var('f.count / 4')"), "5");
    EXPECT_EQ(f.result("engine:var('name')"), "Rin");
    // A failing evaluation gives the empty string.
    EXPECT_EQ(f.result("engine:var('1 / 0')"), "");
    // An unclosed bracket is treated like the division by zero: an empty string and, as the next
    // check shows, no log line. A script can't tell a failed expression from one that yields an
    // empty string.
    EXPECT_EQ(f.result("engine:var('(1 +')"), "");
    EXPECT_EQ(f.lines(), std::vector<std::string>{});
}

// Only string values under the exact, case-sensitive names count. The number 3 leaves onEnterFrame
// alone, although Lua would readily convert it to text, while an empty string does clear a slot.
// Unknown keys are skipped without rejecting the table.
TEST(LuaScriptControl, SetEventHandlerFillsTheNamedSlots)
{
    ControlFixture f;
    CTolvane& core = f.c();
    // Preset values make the two outcomes distinguishable: "kept" must survive the number, and
    // "old" must be replaced by the empty string.
    core.luaOnEnterFrame = "kept";
    core.luaOnSave = "old";
    ASSERT_FALSE(f.run("engine:setEventHandler({onClickWait = 'waiting', onEnterFrame = 3, onSave = '',\n"
                       "  onLoad = 'loader.run', onInputEvent = 'input', onDebugSkipOut = 'skipped',\n"
                       "  onclickwaitout = 'wrong case', [1] = 'onClickWaitOut', other = 'x'})"));
    // onClickWait is accepted as another name for onClickWaitIn and fills the same slot.
    EXPECT_EQ(core.luaOnClickWaitIn, "waiting");
    EXPECT_EQ(core.luaOnEnterFrame, "kept");
    EXPECT_EQ(core.luaOnSave, "");
    EXPECT_EQ(core.luaOnLoad, "loader.run");
    EXPECT_EQ(core.luaOnInputEvent, "input");
    EXPECT_EQ(core.luaOnDebugSkipOut, "skipped");
    EXPECT_EQ(core.luaOnClickWaitOut, "");
    // A second call replaces just the slots it names, here using the full name onClickWaitIn.
    ASSERT_FALSE(f.run("engine:setEventHandler({onClickWaitIn = 'in', onClickWaitOut = 'out', onEnterFrame = 'frame'})"));
    EXPECT_EQ(core.luaOnClickWaitIn, "in");
    EXPECT_EQ(core.luaOnClickWaitOut, "out");
    EXPECT_EQ(core.luaOnEnterFrame, "frame");
}

TEST(LuaScriptControl, HandlersSetFromLuaAreCalledWithTheEngineObjectAndDroppedWhenTheyFail)
{
    ControlFixture f;
    CTolvane& core = f.c();
    // Handler names may be dotted paths into tables, looked up by name when called. Level 0 in
    // error() keeps Lua from putting a position before the message, so the log line can be
    // compared exactly.
    ASSERT_FALSE(f.run("handlers = {seen = {}}\n"
                       "function handlers.waitIn(engine) handlers.seen[#handlers.seen + 1] = tostring(engine) end\n"
                       "function handlers.waitOut(engine) error('out broke', 0) end\n"
                       "engine:setEventHandler({onClickWaitIn = 'handlers.waitIn', onClickWaitOut = 'handlers.waitOut'})"));
    // Two rounds are needed: the first makes waitOut fail, the second shows that it is no longer
    // called, while waitIn runs both times. That is why two entries are seen but only one error is
    // logged.
    core.setStatus(STATUS_CLICK_WAIT);
    core.setStatus(STATUS_RUN);
    core.setStatus(STATUS_CLICK_WAIT);
    core.setStatus(STATUS_RUN);
    EXPECT_EQ(f.value("table.concat(handlers.seen, ',')"), "Engine Object,Engine Object");
    EXPECT_EQ(f.lines(), std::vector<std::string>{"[Lua] onClickWaitOut handlers.waitOut: out broke"});
    // The failing handler's slot is emptied; the one that worked keeps its name.
    EXPECT_EQ(core.luaOnClickWaitOut, "");
    EXPECT_EQ(core.luaOnClickWaitIn, "handlers.waitIn");
}

// setStatus on the core calls the click-wait handlers, as the test above relies on, whereas
// setScriptStatus from Lua only stores the status.
TEST(LuaScriptControl, ScriptStatusIsReadAndSetWithoutEntryActions)
{
    ControlFixture f;
    CTolvane& core = f.c();
    // The handler counts its calls, so entering the click wait through setScriptStatus would show
    // in calls, which must stay 0.
    ASSERT_FALSE(f.run("calls = 0 function onWait() calls = calls + 1 end\n"
                       "engine:setEventHandler({onClickWaitIn = 'onWait'})"));
    core.autosaveMode = 2;
    EXPECT_EQ(f.result("engine:getScriptStatus()"), "0");
    ASSERT_FALSE(f.run("engine:setScriptStatus(1)"));
    EXPECT_EQ(core.caret.status, STATUS_CLICK_WAIT);
    EXPECT_EQ(f.value("calls"), "0");
    EXPECT_EQ(savesOf(f.c()), 0);
    // Halves round to even; any value is stored, the locked status is left.
    for (const auto& [argument, status] : std::vector<std::pair<std::string, int>>{
             {"2.5", 2}, {"13", 13}, {"11", 11}, {"14", 14}, {"-4", -4}, {"0", 0}}) {
        SCOPED_TRACE(argument);
        // Read before the call, because the old status has to turn up in previousStatus. The first
        // round starts from 1, so storing 2 must leave previousStatus at 1. The rounds build on
        // each other, so reordering them changes what each one checks.
        int before = core.caret.status;
        ASSERT_FALSE(f.run("engine:setScriptStatus(" + argument + ")"));
        EXPECT_EQ(core.caret.status, status);
        EXPECT_EQ(core.caret.previousStatus, before);
        EXPECT_EQ(f.result("engine:getScriptStatus()"), std::to_string(status));
    }
    EXPECT_EQ(savesOf(f.c()), 0);
}

// A wait appears in the table only while its flag is set. Time gives a number from the deadline,
// the two tweens give 1, and sound and video give the channel and layer being waited for.
TEST(LuaScriptControl, WaitReasonListsTheActiveWaits)
{
    ControlFixture f;
    CCaret& caret = f.c().caret;
    EXPECT_EQ(f.result("engine:getScriptWaitReason()"), "table:nil");
    caret.waitTime = true;
    // The top bit of the deadline does not show in the reported time: 0x80001234 comes back as
    // 0x1234, which is 4660.
    caret.deadline = 0x80001234u;
    caret.waitTextTween = true;
    caret.waitTextClearTween = true;
    caret.waitSound = true;
    caret.waitSoundChannel = "voice";
    caret.waitVideo = true;
    caret.waitVideoLayer = "movie";
    EXPECT_EQ(f.value("(function() local r = engine:getScriptWaitReason()\n"
                      "  return table.concat({r.time, r.textTween, r.textClearTween, r.sound, r.video}, ',') end)()"),
              "4660,1,1,voice,movie");
    // Only the flags are cleared; the deadline and layer name stay set. The missing keys therefore
    // prove that the flags decide, not the leftover values.
    caret.waitTime = false;
    caret.waitTextTween = false;
    caret.waitVideo = false;
    // pairs visits keys in no fixed order, so they are sorted before being joined.
    EXPECT_EQ(f.value("(function() local r = engine:getScriptWaitReason() local keys = {}\n"
                      "  for k in pairs(r) do keys[#keys + 1] = k end table.sort(keys)\n"
                      "  return table.concat(keys, ',') end)()"),
              "sound,textClearTween");
}

TEST(LuaScriptControl, ScriptStackListsTheCallStackThenTheCurrentContext)
{
    ControlFixture f;
    CTolvane& core = f.c();
    // reservedCommands is probed by number from 0 to 3 because ipairs starts at 1 and would miss a
    // tag stored under 0. Each tag prints as position=command, line, then the at parameter,
    // without separators.
    const char* describe = "(function() local out = {}\n"
                           "  for i, e in ipairs(engine:getScriptStack()) do\n"
                           "    local tags = {}\n"
                           "    for n = 0, 3 do local b = e.reservedCommands[n]\n"
                           "      if b then tags[#tags + 1] = n .. '=' .. b.command .. b.line .. (b.parameter.at or '') end\n"
                           "    end\n"
                           "    out[#out + 1] = i .. ':' .. e.file .. '@' .. e.index .. '[' .. table.concat(tags, ' ') .. ']'\n"
                           "  end\n"
                           "  return table.concat(out, ' | ') end)()";
    EXPECT_EQ(f.value(describe), "1:main.iet@0[]");
    // In the expected text, "0=now-4x" is tag now at line -4 with at=x; the minus sign belongs to
    // the line. The two saved contexts come first, oldest at the front, and the current one is
    // last.
    core.caret.index = 2;
    core.caret.reservedTags.emplace_back("now", "at", "x", -4);
    core.caret.reservedTags.emplace_back("next", 0);
    core.callStack.emplace_back("first.iet", 3);
    core.callStack.back().reservedTags.emplace_back("old", "at", "y", 7);
    core.callStack.emplace_back("second.iet", 9);
    // The current context's tags are counted from 0, the saved ones' from 1.
    EXPECT_EQ(f.value(describe), "1:first.iet@3[1=old7y] | 2:second.iet@9[] | 3:main.iet@2[0=now-4x 1=next0]");
}

// Both fields are optional and are applied separately. Halves round to even, so 1.5 becomes 2. A
// string index or a numeric file is ignored without being converted, so '7' and 3 change nothing.
TEST(LuaScriptControl, SetScriptStackMovesOnlyTheCurrentPosition)
{
    ControlFixture f;
    CTolvane& core = f.c();
    // Status, queued tag and saved context are given distinct contents so that the checks at the
    // end can show that none of them was touched.
    core.caret.setStatus(STATUS_STOP);
    core.caret.reservedTags.emplace_back("queued");
    core.callStack.emplace_back("caller.iet", 4);
    // Taken before the calls, since moving the position this way must not advance the caret
    // generation.
    uint32_t generation = core.getCaretGeneration();
    ASSERT_FALSE(f.run("engine:setScriptStack({file = 'other.iet', index = 1.5})"));
    EXPECT_EQ(core.caret.file, "other.iet");
    EXPECT_EQ(core.caret.index, 2);
    ASSERT_FALSE(f.run("engine:setScriptStack({index = '7', file = 3})"));
    EXPECT_EQ(core.caret.file, "other.iet");
    EXPECT_EQ(core.caret.index, 2);
    ASSERT_FALSE(f.run("engine:setScriptStack({index = 0})"));
    EXPECT_EQ(core.caret.index, 0);
    EXPECT_EQ(core.caret.file, "other.iet");
    // No file was loaded and nothing else moved.
    EXPECT_EQ(core.getBlockCount("other.iet"), 0);
    EXPECT_EQ(core.caret.status, STATUS_STOP);
    EXPECT_EQ(core.caret.reservedTags.size(), 1u);
    ASSERT_EQ(core.callStack.size(), 1u);
    EXPECT_EQ(core.callStack[0].file, "caller.iet");
    EXPECT_EQ(core.getCaretGeneration(), generation);
}

TEST(LuaScriptControl, ScriptBlocksAreReadFromLoadedFilesOrLoadedOnDemand)
{
    ControlFixture f;
    // Gives "empty" for a table without a command, otherwise command@line and the sorted
    // parameters. A block without parameters ends in a space, as in "first@1 ".
    const char* describe = "(function(b) if not b.command then return 'empty' end\n"
                           "  local keys = {} for k, v in pairs(b.parameter) do keys[#keys + 1] = k .. '=' .. v end\n"
                           "  table.sort(keys) return b.command .. '@' .. b.line .. ' ' .. table.concat(keys, ' ') end)";
    auto block = [&](const std::string& argument) {
        return f.value(std::string(describe) + "(engine:getScriptBlock(" + argument + "))");
    };
    // With no fields given, the current file and its block 0 are read; an empty file name also
    // means the current file. The name other is found as other.iet, and index 0.5 rounds to even,
    // giving block 0.
    EXPECT_EQ(block("{}"), "wait@1 time=1");
    EXPECT_EQ(block("{index = 1}"), "wait@3 mode=x time=2");
    EXPECT_EQ(block("{file = '', index = 2}"), "wait@6 time=3");
    EXPECT_EQ(block("{file = 'other', index = 1}"), "second@2 x=1 y=two");
    EXPECT_EQ(block("{file = 'other.iet', index = 0.5}"), "first@1 ");
    EXPECT_EQ(f.lines(), std::vector<std::string>{});
    const std::string notFound = "Lua: getScriptBlockの引数が不正です。指定されたファイルまたはブロックは見つかりません";
    // The valid indices of main.iet are 0 to 2, so -1 and 3 lie just outside, and 1e10 does not
    // fit in 32 bits. All of them get the same message as a missing file.
    for (const char* argument : {"{index = -1}", "{index = 3}", "{file = 'missing', index = 0}", "{index = 1e10}"}) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(block(argument), "empty");
        // One fixture serves all rounds, so this relies on lines() handing out only what was
        // logged since it was last called.
        EXPECT_EQ(f.lines(), std::vector<std::string>{notFound});
    }
}

TEST(LuaScriptControl, ScriptSizeCountsTheBlocksOfAFile)
{
    ControlFixture f;
    // An empty name stands for the current file, main.iet with its three blocks.
    EXPECT_EQ(f.result("engine:getScriptSize('')"), "3");
    EXPECT_EQ(f.result("engine:getScriptSize('other')"), "2");
    // The short name was resolved and the file loaded under its full name, so the core now knows
    // its two blocks.
    EXPECT_EQ(f.c().getBlockCount("other.iet"), 2);
    EXPECT_EQ(f.result("engine:getScriptSize('missing.iet')"), "none");
    EXPECT_EQ(f.lines(),
              std::vector<std::string>{"Lua: getScriptSizeの引数が不正です。指定されたファイルは見つかりません"});
}

// A line is written when its level does not exceed the debug level: 2 passes at 2 but not at 1,
// and 2.5 is rounded to 2 first. raw leaves out the "Lua: " prefix. Unlike setEventHandler, debug
// rejects the whole table for one unknown key or a value of the wrong type.
TEST(LuaScriptControl, DebugWritesLinesAtTheirLevel)
{
    struct Case {
        const char* argument;
        int debugLevel;
        std::vector<std::string> lines;
    } cases[] = {
        {"'hello'", 0, {"Lua: hello"}},
        {"{data = 'notice', level = 2}", 2, {"Lua: notice"}},
        {"{data = 'notice', level = 2}", 1, {}},
        {"{data = 'half', level = 2.5}", 2, {"Lua: half"}},
        {"{data = 'bare', raw = true}", 0, {"bare"}},
        {"{data = 'framed', raw = false}", 0, {"Lua: framed"}},
        {"{}", 0, {"Lua: "}},
        {"{level = 2, data = 'x', colour = 'red'}", 3, {"Lua: debugの引数が不正です"}},
        {"{data = 5}", 3, {"Lua: debugの引数が不正です"}},
        {"{raw = 1}", 3, {"Lua: debugの引数が不正です"}},
        {"{'x'}", 3, {"Lua: debugの引数が不正です"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        ControlFixture f(debugSettings(1, c.debugLevel));
        // Debug lines bypass the log filter.
        ASSERT_FALSE(f.run("engine:setLogFilter(function() return 1 end)"));
        // One saved context indents the log by two spaces. Raw lines are indented as well, so
        // every expected line gets the same prefix.
        f.c().callStack.emplace_back();
        std::vector<std::string> expected;
        for (const std::string& line : c.lines)
            expected.push_back("  " + line);
        ASSERT_FALSE(f.run(std::string("engine:debug(") + c.argument + ")"));
        EXPECT_EQ(f.lines(), expected);
    }
}

TEST(LuaScriptControl, DebugSkipFindsItsTarget)
{
    const std::string noTarget =
        "Lua: debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください";
    struct Case {
        const char* argument;
        int32_t target;
        bool reported;
    } cases[] = {
        // An index is taken as it is.
        {"{index = 2}", 2, false},
        {"{index = 40, line = 3, label = 'second'}", 40, false},
        {"{index = 0}", 0, false},
        {"{line = 3}", 1, false},
        {"{line = 6, label = 'second'}", 2, false},
        {"{line = 10, label = 'third'}", 2, false},
        {"{label = 'second'}", 1, false},
        {"{line = 10}", 99, true},
        {"{line = 10, label = ''}", 99, true},
        {"{label = 'nowhere'}", 99, true},
        {"{index = '2', line = '3'}", 99, true},
        {"{}", 99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        ControlFixture f;
        // No successful case yields 99, so finding it afterwards means that a failed search left
        // the old target in place.
        f.c().debugSkipTarget = 99;
        ASSERT_FALSE(f.run(std::string("engine:debugSkip(") + c.argument + ")"));
        EXPECT_EQ(f.c().debugSkipTarget, c.target);
        EXPECT_EQ(f.lines(), c.reported ? std::vector<std::string>{noTarget} : std::vector<std::string>{});
    }
}

// The text is stored in errorText exactly as given, without being parsed, and an empty string is a
// valid reply that replaces the earlier one.
TEST(LuaScriptControl, SetHttpResponseBecomesTheHostsReplyText)
{
    ControlFixture f;
    ASSERT_FALSE(f.run("engine:setHttpResponse('{\"ok\": true}')"));
    EXPECT_EQ(f.lua().errorText, "{\"ok\": true}");
    ASSERT_FALSE(f.run("engine:setHttpResponse('')"));
    EXPECT_EQ(f.lua().errorText, "");
}

} // namespace
