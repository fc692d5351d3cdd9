// The Lua host: chunks, calls by dotted name, the engine class and its
// objects, the filters, the libraries, and closing the state.

#include "tests/lua/LuaTestSupport.h"

#include "foundation/Encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <unistd.h>

using namespace luatest;

namespace {

// Kept in UTF-8 as the source file is, so a test must convert it to the scenario charset before it
// compares it with errorText.
const char* NOT_FOUND = "指定されたfunctionが見つかりません";

// doString gives true on failure, so EXPECT_FALSE here means the chunk ran. Both counter chunks
// run in one state: the first leaves counter at 1, and the second can only add to it because
// globals outlive a chunk.
TEST(LuaHost, ChunksRunAndTheirErrorsAreKept)
{
    CLua lua(nullptr);
    EXPECT_FALSE(lua.doString("counter = (counter or 0) + 1"));
    EXPECT_FALSE(lua.doString("counter = counter + 1"));
    EXPECT_TRUE(lua.doString("this is not lua"));
    EXPECT_FALSE(lua.errorText.empty());
    // The text ends at its first zero byte.
    EXPECT_FALSE(lua.doString(std::string("counter = 10\0error('x')", 23)));
    // The chunk before this one is 12 characters, a zero byte and 10 more, 23 in all. The explicit
    // length carries the zero byte into the std::string, and counter being 10 shows that the part
    // before it ran while the error call after it did not.
    EXPECT_FALSE(lua.doString("assert(counter == 10)"));
    // Chunks that ran and chunks that failed both leave the Lua stack empty, so no result or error
    // object piles up over many calls.
    EXPECT_EQ(lua_gettop(lua.getState()), 0);

    // A chunk is named by its own text; errors that are no string get a text too.
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"error('no luck')", "[string \"error('no luck')\"]:1: no luck"},
        {"error(5, 0)", "5"},
        {"error({}, 0)", "(error object is a table value)"},
        {"error(nil)", "(error object is a nil value)"},
        {"error(true)", "(error object is a boolean value)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_TRUE(lua.doString(c.code));
        EXPECT_EQ(lua.errorText, c.error);
    }
}

TEST(LuaHost, DottedNamesThatLeadToNoFunctionFailWithoutCallingAnything)
{
    LuaFixture f;
    // The names below need this exact shape: a.b.c is the one function that can be reached, n and
    // flag are values that can't be indexed, and broken raises from its __index. It hangs both at
    // the top and under a.b, so the raise is met at different depths of the walk.
    ASSERT_FALSE(f.lua().doString("calls = 0\n"
                                  "a = {b = {c = function() calls = calls + 1 end}}\n"
                                  "n = 5 flag = true\n"
                                  "broken = setmetatable({}, {__index = function() error('index broke') end})\n"
                                  "a.b.broken = broken"));
    const std::string notFound = f.core->fromUtf8(NOT_FOUND);
    // Each name stops for its own reason: a missing step (a.x.c), a step into a number or boolean
    // (n.c, flag.x), an __index that raises (broken.c), an end that is no function (a.b, n), an
    // empty part (the empty name, a..c) and a step into a function (a.b.c.d). The caller gets the
    // same text for all of them, so the 'index broke' message must not come through.
    for (const char* name : {"a.x.c", "n.c", "n", "flag.x", "broken.c", "a.b.broken.c", "a.b", "", "missing",
                             "a..c", "a.b.c.d"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(f.lua().callFunction(name));
        EXPECT_EQ(f.lua().errorText, notFound);
        // The same name again with arguments, since the host then has a table to pass as well, and
        // that must not be left on the stack when the lookup fails.
        EXPECT_TRUE(f.lua().callFunction(name, {{"key", "value"}}));
        EXPECT_EQ(f.lua().errorText, notFound);
        EXPECT_EQ(lua_gettop(f.lua().getState()), 0);
    }
    // The name a.b.c.d passes through the counting function without calling it. The call of a.b.c
    // afterwards shows that the counter does move, so the zero means something.
    EXPECT_EQ(f.value("calls"), "0");
    EXPECT_FALSE(f.lua().callFunction("a.b.c"));
    EXPECT_EQ(f.value("calls"), "1");
}

TEST(LuaHost, TheNotFoundTextIsInTheScenarioCharset)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        SCOPED_TRACE(charset);
        // The scope is declared before the fixture, so the host is built under the chosen charset
        // and is destroyed before the scope ends.
        CharsetScope scope(charset);
        LuaFixture f;
        EXPECT_TRUE(f.lua().callFunction("missing"));
        // The same message differs in its bytes by charset: the UTF-8 source text as it stands, or
        // its Shift_JIS conversion.
        EXPECT_EQ(f.lua().errorText, charset == CHARSET_UTF8 ? std::string(NOT_FOUND) : utf8ToSjis(NOT_FOUND));
    }
}

TEST(LuaHost, EngineMessagesReachTheLogInTheScenarioCharset)
{
    const std::string message = "varの引数が不正です";
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        SCOPED_TRACE(charset);
        CharsetScope scope(charset);
        // The debug channel's buffer holds the lines as they are written.
        LuaFixture f({{"main.iet", "[wait time=1]"}}, debugSettings(2, 1));
        // A wrong argument type, a number where var wants something else, is not a Lua error: the
        // chunk still succeeds and the complaint goes to the log instead. Compare the wrong
        // argument count in the method tests, which does raise.
        ASSERT_FALSE(f.run("engine:var(1)"));
        EXPECT_EQ(f.core->debugChannelBuffer,
                  "Lua: " + (charset == CHARSET_UTF8 ? message : utf8ToSjis(message)) + "\n");
    }
}

// Record keeps what each call received in the global seen, so the arguments can be examined after
// callFunction has returned.
TEST(LuaHost, FunctionsGetTheEngineObjectAndTheArgumentTable)
{
    LuaFixture f;
    ASSERT_FALSE(f.lua().doString("seen = {}\n"
                                  "function record(engine, args)\n"
                                  "  seen[#seen + 1] = {engine = engine, args = args}\n"
                                  "end\n"
                                  "function fail() error('inside') end"));
    EXPECT_FALSE(f.lua().callFunction("record"));
    EXPECT_FALSE(f.lua().callFunction("record", {{"file", "x.dat"}, {"n", "2"}}));
    EXPECT_EQ(f.value("tostring(seen[1].engine)"), "Engine Object");
    // Without a map the function gets nil for its arguments and not an empty table, so a script
    // can tell the two calls apart.
    EXPECT_EQ(f.value("seen[1].args"), "nil");
    // Map entries become string fields of the table: 'x.dat' and '2' join to x.dat2.
    EXPECT_EQ(f.value("seen[2].args.file .. seen[2].args.n"), "x.dat2");
    // Every call hands over the one engine object of the host.
    EXPECT_EQ(f.value("rawequal(seen[1].engine, seen[2].engine) and rawequal(seen[1].engine, engine)"), "true");

    // An error raised in the called function makes callFunction return true and keeps the
    // function's own message, unlike a name that leads nowhere. The stack must be empty after this
    // path too.
    EXPECT_TRUE(f.lua().callFunction("fail"));
    EXPECT_NE(f.lua().errorText.find("inside"), std::string::npos);
    EXPECT_EQ(lua_gettop(f.lua().getState()), 0);
}

TEST(LuaHost, EngineObjectsShowTheirClassAndMethodsRefuseOtherForms)
{
    LuaFixture f;
    EXPECT_EQ(f.value("tostring(engine)"), "Engine Object");
    EXPECT_EQ(f.value("tostring(CLua())"), "Engine Object");
    // The methods belong to the class and an object finds them there, so the object and CLua give
    // the same function value.
    EXPECT_EQ(f.value("engine.getScriptStatus == CLua.getScriptStatus"), "true");

    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"engine:getScriptStatus(1)", "CLua:getScriptStatus takes no argument"},
        {"engine:var()", "CLua:var takes exactly one argument"},
        {"engine:var('1', '2')", "CLua:var takes exactly one argument"},
        {"engine.var('1 + 1')", "CLua expected"},
        {"CLua.getScriptStatus({})", "CLua expected"},
        {"CLua(1)", "CLua takes no argument"},
    };
    // A wrong argument count, a call with a dot instead of a colon, and an object of another kind
    // all raise Lua errors. In engine.var('1 + 1') the string lands where the object belongs, so
    // the check of the object fails before the argument matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_TRUE(f.run(c.call));
        // Only a part is searched for, because the error text may carry the chunk's position in
        // front of the message.
        EXPECT_NE(f.lua().errorText.find(c.error), std::string::npos) << f.lua().errorText;
    }
}

TEST(LuaHost, AnEngineObjectMadeByAScriptFailsItsCallsCleanly)
{
    LuaFixture f;
    // The pcalls sit inside the script, so the chunk itself succeeds and leaves their outcomes in
    // globals for the checks below. One call has a result and the other takes an argument, so both
    // forms are tried on an object that has no engine.
    ASSERT_FALSE(f.run("local orphan = CLua()\n"
                       "ok, message = pcall(function() return orphan:getScriptStatus() end)\n"
                       "ok2 = pcall(function() orphan:setTagFilter({}) end)"));
    EXPECT_EQ(f.value("ok"), "false");
    EXPECT_NE(f.value("message").find("the engine object belongs to no engine"), std::string::npos);
    EXPECT_EQ(f.value("ok2"), "false");
    // The host's own object still works.
    EXPECT_EQ(f.value("engine:getScriptStatus()"), "0");
}

TEST(LuaHost, TheEngineClassHasItsMethodsAndTheLaterOnesSayTheyAreNotThereYet)
{
    LuaFixture f;
    // In the order the class registers them, with the number of arguments.
    const std::vector<std::pair<std::string, int>> methods = {
        {"include", 1},          {"debug", 1},           {"debugSkip", 1},        {"setHttpResponse", 1},
        {"getFrameNumber", 0},   {"now", 0},             {"random", 0},           {"convertEncoding", 1},
        {"file", 1},             {"isFileExists", 1},    {"setMagicPath", 1},     {"tag", 1},
        {"enqueueTag", 1},       {"var", 1},             {"setTagFilter", 1},     {"setEventFilter", 1},
        {"setLogFilter", 1},     {"getScriptStatus", 0}, {"setScriptStatus", 1},  {"getScriptWaitReason", 0},
        {"getScriptStack", 0},   {"setScriptStack", 1},  {"getScriptBlock", 1},   {"getScriptSize", 1},
        {"saveToMemory", 0},     {"loadFromMemory", 1},  {"restoreFontCache", 1}, {"setEventHandler", 1},
        {"bindSurface", 1},      {"bindSurfaceAsync", 1}, {"unbindSurface", 1},   {"clearSurfaceLoadQueue", 0},
        {"isLoadingSurface", 1}, {"loadPngComments", 1}, {"isPush", 1},           {"isDown", 1},
        {"isDownEdge", 1},       {"isUpEdge", 1},        {"isDecide", 1},         {"getMousePoint", 0},
        {"getTouchCount", 0},    {"getTouchPoint", 0},   {"setUseMultiTouch", 1}, {"setUseTouchHold", 1},
        {"setFlickSensitivity", 1}, {"overrideKey", 1},  {"setUseGlobalCapture", 1}, {"initNis", 1},
        {"callShellExecute", 1}, {"writeClipboard", 1},  {"dumpMemoryStatus", 0}, {"callOeAPI", 1},
    };
    // Counting the entries of CLua catches a method that was added to the class but not to the
    // list. The loop below catches the reverse, a listed name that the class lacks. A new method
    // therefore needs a row above.
    EXPECT_EQ(f.value("(function() local n = 0 for _ in pairs(CLua) do n = n + 1 end return n end)()"),
              std::to_string(methods.size()));
    // The glyph cache's method waits for the glyph renderer.
    const std::set<std::string> later = {"restoreFontCache"};
    for (const auto& [name, arguments] : methods) {
        SCOPED_TRACE(name);
        EXPECT_EQ(f.value("type(CLua." + name + ")"), "function");
        // Methods outside this set are only checked for being functions. Calling them all with a
        // dummy argument would run their real effects.
        if (!later.count(name))
            continue;
        // The argument count picks the form of the call: restoreFontCache takes one, so the text
        // is engine:restoreFontCache(1). Calling it with the wrong count would raise before the
        // message is logged.
        std::string call = "engine:" + name + (arguments ? "(1)" : "()");
        // select('#', ...) counts the results, so this tells no result at all from a single nil.
        EXPECT_EQ(f.value("select('#', " + call + ")"), "0");
        EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: " + name + "はまだ使用できません"});
    }
}

TEST(LuaHost, TheStandardLibrariesAndTheSocketCoreAreOpen)
{
    LuaFixture f;
    // The type names are joined in order, so one comparison covers seven lookups: package.loaded
    // gives table and the six others give function.
    EXPECT_EQ(f.value("type(package.loaded) .. type(table.concat) .. type(io.open) .. type(os.time) .."
                      " type(string.format) .. type(math.floor) .. type(debug.traceback)"),
              "tablefunctionfunctionfunctionfunctionfunctionfunction");
    EXPECT_EQ(f.value("socket._VERSION"), "LuaSocket 2.0.2");
    EXPECT_EQ(f.value("type(socket.gettime) .. type(socket.tcp) .. type(socket.select)"),
              "functionfunctionfunction");
    // The clock counts seconds from the Unix epoch. A zero, or a time counted from the start of
    // the process, would fall far below this bound.
    EXPECT_EQ(f.value("socket.gettime() > 1.7e9"), "true");
    // The halt functions and getchunknames are additions to the debug table that plain Lua 5.1
    // does not have, so this also shows that opening the standard libraries did not replace them.
    EXPECT_EQ(f.value("type(pluto.persist) .. type(pluto.unpersist) .. type(debug.sethalt) .. type(debug.clearhalt) .."
                      " type(debug.gethalts) .. type(debug.getchunknames)"),
              "functionfunctionfunctionfunctionfunctionfunction");
    // A full round trip with empty permanents tables: element 2 of the restored table is the
    // string that was written.
    EXPECT_EQ(f.value("pluto.unpersist({}, pluto.persist({}, {1, 'a'}))[2]"), "a");
}

// --- filters -------------------------------------------------------------------

struct Verdict {
    // The tail of a filter function. The tests put it after the lines that record the arguments,
    // so recording happens even when this part raises.
    const char* body;
    bool failed;
    int result; // the verdict on success
};

// One table serves all three filters, so they share one rule: the verdict must be a real number.
// The string '1' is refused although Lua itself would convert it, and so are nil and a function
// that returns nothing. Halves show the rounding: 1.5 and 2.5 both give 2.
const Verdict VERDICTS[] = {
    {"return 0", false, 0},
    {"return 1", false, 1},
    {"return 2", false, 2},
    {"return -3", false, -3},
    // Halves go to the even neighbour, as every number the host reads.
    {"return 1.5", false, 2},
    {"return 2.5", false, 2},
    {"return nil", true, 0},
    {"return 'x'", true, 0},
    {"return '1'", true, 0},
    {"", true, 0},
    {"error('filter broke')", true, 0},
};

// No row of the table returns this number, so finding it in result proves that a failed filter
// wrote nothing there.
constexpr int UNTOUCHED = -77;

TEST(LuaFilters, TagFilterVerdicts)
{
    for (const Verdict& v : VERDICTS) {
        SCOPED_TRACE(v.body);
        LuaFixture f;
        // The filter table is keyed by tag name, so only the wait entry is called. It stores the
        // engine object and the time attribute in seen, which shows both arguments as the filter
        // got them.
        ASSERT_FALSE(f.run(std::string("engine:setTagFilter({wait = function(engine, attributes)\n"
                                       "  seen = tostring(engine) .. ' ' .. attributes.time\n") +
                           v.body + "\nend})"));
        int result = UNTOUCHED;
        CScriptBlock block("wait", "time", "5", 3);
        EXPECT_EQ(f.lua().callTagFilter(block, result), v.failed);
        // On failure the caller's result keeps the value it had before the call, so a caller can
        // preset its default.
        EXPECT_EQ(result, v.failed ? UNTOUCHED : v.result);
        EXPECT_EQ(f.value("seen"), "Engine Object 5");
        if (v.failed) {
            EXPECT_FALSE(f.lua().errorText.empty());
        }
        // It stays set after a failure.
        ASSERT_FALSE(f.run("seen = nil"));
        // Seen was cleared just before. It is filled again only if the filter is still installed,
        // which must hold for the failing rows as well.
        EXPECT_EQ(f.lua().callTagFilter(block, result), v.failed);
        EXPECT_EQ(f.value("seen"), "Engine Object 5");
    }
}

TEST(LuaFilters, TagFilterLeavesTagsWithoutAFunctionAlone)
{
    LuaFixture f;
    int result = UNTOUCHED;
    CScriptBlock block("wait", 1);
    // No filter at all.
    EXPECT_FALSE(f.lua().callTagFilter(block, result));
    ASSERT_FALSE(f.run("engine:setTagFilter({other = function() return 1 end, wait = 'not a function'})"));
    // An entry that is no function counts as no filter for that tag: the call succeeds and the
    // string 'not a function' is neither called nor reported.
    EXPECT_FALSE(f.lua().callTagFilter(block, result));
    EXPECT_FALSE(f.lua().callTagFilter(CScriptBlock("nothing", 1), result));
    // In the three cases without a function the return value is false, the same as for a filter
    // that ran. Only the untouched result tells the caller that nothing was decided.
    EXPECT_EQ(result, UNTOUCHED);
    // A lookup that raises is a failure of the filter, inside its protected call.
    ASSERT_FALSE(f.run("engine:setTagFilter(setmetatable({}, {__index = function() error('lookup broke') end}))"));
    // The table has no wait entry of its own, so the lookup goes to __index, which raises. That
    // must end as a failed filter with its message kept and the stack empty, not as an error that
    // escapes into the host.
    EXPECT_TRUE(f.lua().callTagFilter(block, result));
    EXPECT_NE(f.lua().errorText.find("lookup broke"), std::string::npos);
    EXPECT_EQ(result, UNTOUCHED);
    EXPECT_EQ(lua_gettop(f.lua().getState()), 0);
}

TEST(LuaFilters, EventFilterVerdicts)
{
    for (const Verdict& v : VERDICTS) {
        SCOPED_TRACE(v.body);
        LuaFixture f;
        // There is one function for all events, so it gets the block's name as an extra argument
        // between the engine and the attributes: here button, then the label here.
        ASSERT_FALSE(f.run(std::string("engine:setEventFilter(function(engine, name, attributes)\n"
                                       "  seen = tostring(engine) .. ' ' .. name .. ' ' .. attributes.label\n") +
                           v.body + "\nend)"));
        int result = UNTOUCHED;
        CScriptBlock block("button", "label", "here", 0);
        EXPECT_EQ(f.lua().callEventFilter(block, result), v.failed);
        EXPECT_EQ(result, v.failed ? UNTOUCHED : v.result);
        EXPECT_EQ(f.value("seen"), "Engine Object button here");
        ASSERT_FALSE(f.run("seen = nil"));
        // As with tag filters, a failure does not remove the event filter: seen is filled a second
        // time.
        EXPECT_EQ(f.lua().callEventFilter(block, result), v.failed);
        EXPECT_EQ(f.value("seen"), "Engine Object button here");
    }
}

TEST(LuaFilters, LogFilterVerdictsAndItsDropAfterAFailure)
{
    for (const Verdict& v : VERDICTS) {
        SCOPED_TRACE(v.body);
        LuaFixture f;
        ASSERT_FALSE(f.run(std::string("calls = 0 engine:setLogFilter(function(engine, text)\n"
                                       "  calls = calls + 1 seen = tostring(engine) .. ' ' .. text\n") +
                           v.body + "\nend)"));
        int result = UNTOUCHED;
        EXPECT_EQ(f.lua().callLogFilter("a line", result), v.failed);
        EXPECT_EQ(result, v.failed ? UNTOUCHED : v.result);
        EXPECT_EQ(f.value("seen"), "Engine Object a line");
        // A failing log filter is gone; one that works stays.
        EXPECT_FALSE(f.lua().callLogFilter("a line", result));
        // After a failure the second call finds no filter and returns false without running
        // anything, so calls stays at 1. A working filter has run twice by then.
        EXPECT_EQ(f.value("calls"), v.failed ? "1" : "2");
    }
}

TEST(LuaFilters, AFailingLogFilterGivesOneErrorLineAndTheLineStillGoesOut)
{
    LuaFixture f;
    // Level 0 keeps the position out of the error, so the expected log line can end in the bare
    // text 'no'.
    ASSERT_FALSE(f.run("calls = 0 engine:setLogFilter(function(engine, text) calls = calls + 1 error('no', 0) end)"));
    f.core->log(1, "first %d", 1);
    f.core->log(1, "second");
    // The failure is reported before the line that caused it, and that line is not lost. The
    // second line brings no further report because the filter is gone by then, which calls being 1
    // confirms.
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"[Lua] LogFilter: no", "first 1", "second"}));
    EXPECT_EQ(f.value("calls"), "1");
}

TEST(LuaFilters, LogFilterSeesEveryCoreLineAndDropsWhatItRejects)
{
    LuaFixture f;
    // find gives a position or nil, and the and/or turns that into the verdict: 1 drops the line,
    // 0 lets it through.
    ASSERT_FALSE(f.run("seen = {} engine:setLogFilter(function(engine, text)\n"
                       "  seen[#seen + 1] = text return text:find('secret') and 1 or 0 end)"));
    f.core->log(1, "open");
    f.core->log(1, "a secret");
    // One entry on the call stack indents the next log line by two spaces. The filter sees '
    // deeper' with that indent, so it works on the finished line.
    f.core->callStack.emplace_back();
    f.core->log(1, "deeper");
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"open", "  deeper"}));
    EXPECT_EQ(f.value("table.concat(seen, '|')"), "open|a secret|  deeper");
}

TEST(LuaFilters, EventFilterDecidesWhatAHandlerBlockDoes)
{
    Files files = {{"main.iet", "[wait time=1]\n*here\n[wait time=2]"}};
    // 0 lets the default jump to the label happen. 1 and 5 stop it without failure. 2 also stops
    // it, but makes invokeHandler report failure.
    struct Case {
        int verdict;
        bool failed;
        bool jumped;
    } cases[] = {{0, false, true}, {1, false, false}, {2, true, false}, {5, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        // A new fixture for each case puts the caret back at index 0, so a jump made by an earlier
        // verdict can't be taken for this one's.
        LuaFixture f(files);
        ASSERT_FALSE(f.run("engine:setEventFilter(function() return " + std::to_string(c.verdict) + " end)"));
        EXPECT_EQ(f.core->invokeHandler(CScriptBlock("onclick", "label", "here", 0)), c.failed);
        // The label stands behind the first tag, so a jump moves the index off 0. Were the label
        // at the very start of the script, this check could not see the jump.
        EXPECT_EQ(f.core->caret.index != 0, c.jumped);
    }
    // A failing filter is logged and the default handling runs.
    LuaFixture f(files);
    ASSERT_FALSE(f.run("engine:setEventFilter(function() error('broke', 0) end)"));
    // The broken filter does not make the handler fail. The result is the same as for verdict 0,
    // with one extra log line that names the block.
    EXPECT_FALSE(f.core->invokeHandler(CScriptBlock("onclick", "label", "here", 0)));
    EXPECT_NE(f.core->caret.index, 0);
    EXPECT_EQ(f.lines(), std::vector<std::string>{"[Lua] EventFilter onclick: broke"});
}

// --- threads and closing --------------------------------------------------------

TEST(LuaHostDeathTest, CallsFromAnotherThreadAreRefusedInDebugBuilds)
{
    // The threadsafe style runs the test program anew for the child process instead of going on
    // from a bare fork, which matters here because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CLua lua(nullptr);
    // In builds with NDEBUG this macro runs the statement without expecting it to die, so the
    // refusal is checked in debug builds only. The thread is joined inside the statement, since
    // destroying a joinable std::thread would itself end the program.
    EXPECT_DEBUG_DEATH(
        {
            std::thread other([&] { lua.doString("x = 1"); });
            other.join();
        },
        "main thread");
}

TEST(LuaHost, FinalizersThatRunWhileTheStateClosesCannotReachTheCore)
{
    // The process id keeps test processes that run at the same time from writing to the same
    // report.
    auto report = std::filesystem::temp_directory_path() / ("tolvane_lua_gc_" + std::to_string(::getpid()));
    {
        // The inner block ends the fixture, and with it the Lua state, before the report is read.
        // The finalizer runs during that closing, so a file is the way its findings get out.
        LuaFixture f;
        // The core gets a call stack entry and a reserved tag, so the late calls would have
        // something to find if they did reach it.
        f.core->callStack.emplace_back("main.iet", 0);
        f.core->caret.reservedTags.emplace_back("x");
        // In Lua 5.1 a __gc on a table's metatable is ignored, so the script uses newproxy to get
        // a userdata. The global keep holds it until the state closes. The long brackets around
        // the path save it from escaping.
        ASSERT_FALSE(f.run("keep = newproxy(true)\n"
                           "getmetatable(keep).__gc = function()\n"
                           "  local ok, message = pcall(function() return engine:getScriptStatus() end)\n"
                           "  local ok2 = pcall(function() engine:getScriptStack() engine:debug('late') end)\n"
                           "  local out = io.open([[" + report.string() + "]], 'w')\n"
                           "  out:write(tostring(ok), ' ', tostring(ok2), ' ', message)\n"
                           "  out:close()\n"
                           "end\n"
                           "_G.engine = engine"));
    }
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::filesystem::remove(report);
    // Both pcalls must have failed. If the finalizer never ran there is no file, text stays empty,
    // and this check fails as well.
    EXPECT_TRUE(text.starts_with("false false ")) << text;
    EXPECT_NE(text.find("CLua:getScriptStatus: the engine object belongs to no engine"), std::string::npos) << text;
}

} // namespace
