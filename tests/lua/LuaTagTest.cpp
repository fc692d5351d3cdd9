// Tags that Lua runs at once or queues, the tag filter on the scenario's own
// tags, and debug skips, through the core's dispatcher and runner.

#include "tests/lua/LuaTestSupport.h"

#include "core/script/CTolvaneVariables.h"
#include "tests/foundation/TempFolder.h"

#include <gtest/gtest.h>

using namespace luatest;
using tolvane::testing_files::GameFolderTest;
using tolvane::testing_files::writeFile;

namespace {

// The scenarios' waits of 100000 are far longer than the step from NOW to NOW + 16, so a wait that
// ends in these tests was ended by something other than time.
const uint32_t NOW = 5000;

// The default scenario is one long wait, so the core stays at a known block while a test runs its
// Lua code.
struct TagFixture : LuaFixture {
    explicit TagFixture(std::string main = "[wait time=100000]\n", Settings settings = debugSettings())
        : LuaFixture({{"main.iet", std::move(main)}}, std::move(settings))
    {
    }
    CTolvane& c() { return *core; }
};

TEST(LuaTags, TagRunsTheTagAtOnce)
{
    struct Case {
        const char* argument;
        STATUS status;
        std::vector<std::string> trace;
    } cases[] = {
        // A wait without a time waits for nothing more than the next frame.
        {"'wait'", STATUS_WAIT, {"(1): [wait]"}},
        {"{'wait', time = 500}", STATUS_WAIT, {"(1): [wait time=\"500\"]"}},
        // No name: nothing runs.
        {"{time = 500}", STATUS_RUN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        TagFixture f;
        // The status is read inside the same Lua function, straight after the tag, and no update
        // follows. A wait status there shows the tag ran before engine:tag returned.
        ASSERT_FALSE(f.run(std::string("engine:tag(") + c.argument + ") status = engine:getScriptStatus()"));
        EXPECT_EQ(f.value("status"), std::to_string(c.status));
        EXPECT_EQ(f.c().caret.status, c.status);
        EXPECT_EQ(f.lines(), c.trace);
        // Run at once: the file's own block is still next.
        EXPECT_EQ(f.c().caret.index, 0);
    }
}

TEST(LuaTags, TagsFromLuaBypassTheTagFilterThatScenarioTagsMeet)
{
    TagFixture f("[wait time=100000]\n[wait time=200000]\n");
    // A filter that returns 1 swallows the tag. It records each time it meets, so seen shows both
    // whether it was asked and in what order.
    ASSERT_FALSE(f.run("seen = {} engine:setTagFilter({wait = function(engine, attributes)\n"
                       "  seen[#seen + 1] = attributes.time return 1 end})"));
    ASSERT_FALSE(f.run("engine:tag({'wait', time = 7})"));
    EXPECT_EQ(f.c().caret.status, STATUS_WAIT);
    EXPECT_EQ(f.value("#seen"), "0");

    // The scenario's own waits are swallowed by the filter.
    f.c().caret.setStatus(STATUS_RUN);
    // The Lua tag left the caret waiting. Both its status and its wait conditions are reset so
    // that update can go on to the file's first block.
    f.c().caret.clearWaitConditions();
    f.lines();
    f.c().update(NOW);
    EXPECT_EQ(f.value("table.concat(seen, ',')"), "100000,200000");
    // With both waits swallowed nothing holds the scenario, and a single update runs off its end.
    EXPECT_EQ(f.c().caret.status, STATUS_EXIT);
}

TEST(LuaTags, AFailingTagFilterIsLoggedAndTheTagRuns)
{
    TagFixture f;
    // Level 0 keeps Lua from putting a source position before the message, so the logged text is
    // exact.
    ASSERT_FALSE(f.run("engine:setTagFilter({wait = function() error('filter broke', 0) end})"));
    f.c().update(NOW);
    EXPECT_EQ(f.c().caret.status, STATUS_WAIT);
    // The block counts as run: the caret waits and already points past it.
    EXPECT_EQ(f.c().caret.index, 1);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"main.iet(1): [wait time=\"100000\"]",
                                                   "[Lua] TagFilter wait: filter broke"}));
    // It stays in place.
    int verdict = 0;
    EXPECT_TRUE(f.lua().callTagFilter(CScriptBlock("wait", 1), verdict));
}

TEST(LuaTags, QueuedTagsRunBeforeTheNextBlockOfTheFile)
{
    TagFixture f("[var name=order data=file]\n[wait time=100000]\n");
    // The queued wait is needed as well as the queued var. It stops the update before the file's
    // own var, which would otherwise overwrite "queued" with "file".
    ASSERT_FALSE(f.run("engine:enqueueTag({'var', name = 'order', data = 'queued'})\n"
                       "engine:enqueueTag({'wait', time = 100000})"));
    f.c().update(NOW);
    EXPECT_EQ(f.c().variables->getString("order"), "queued");
    // Queued tags don't move the caret, so the file's first block is still next.
    EXPECT_EQ(f.c().caret.index, 0);
    EXPECT_EQ(f.c().caret.status, STATUS_WAIT);
    EXPECT_EQ(f.lines(), (std::vector<std::string>{"(1): [var data=\"queued\" name=\"order\"]",
                                                   "(1): [wait time=\"100000\"]"}));
}

TEST(LuaTags, ADebugSkipRunsForwardToItsTargetAndCallsItsHandler)
{
    TagFixture f("[wait time=100000]\n[wait time=100000]\n*target\n[var name=reached data=yes]\n"
                 "[wait time=100000]\n[var name=after data=yes]\n",
                 debugSettings(1, 1));
    ASSERT_FALSE(f.run("function skipped(engine) reachedAt = engine:getScriptStack()[1].index end\n"
                       "engine:setEventHandler({onDebugSkipOut = 'skipped'})\n"
                       "engine:debugSkip({label = 'target'})"));
    // The label itself is no block: the two waits are blocks 0 and 1, so *target leads to block 2,
    // the var after it. A value of 0 means that no skip is under way.
    EXPECT_EQ(f.c().debugSkipTarget, 2);
    // The waits before the target end at once; the skip ends with the
    // target as the next block.
    f.c().update(NOW);
    EXPECT_EQ(f.c().debugSkipTarget, 0);
    EXPECT_EQ(f.value("reachedAt"), "2");
    EXPECT_EQ(f.c().variables->getString("reached"), "");
    // The first update stopped before the target block. This one runs it and then meets a real
    // wait, since the skip is over, so "after" stays unset.
    f.c().update(NOW + 16);
    EXPECT_EQ(f.c().variables->getString("reached"), "yes");
    EXPECT_EQ(f.c().variables->getString("after"), "");
    EXPECT_EQ(f.lines(), std::vector<std::string>{});
}

// The script lies in a game folder on disk and not in the fixture's file map, so CLuaServices
// passes the read on to the real file layer.
class LuaTagsFromFiles : public GameFolderTest {};

TEST_F(LuaTagsFromFiles, TagsFromADiskFileShowItsPathAndLine)
{
    writeFile("scripts/tags.lua", "function waitHere(engine)\n"
                                  "  engine:tag({'wait', time = 500})\n"
                                  "end\n"
                                  "function unknownHere(engine)\n"
                                  "  engine:tag({'nosuchtag', colour = 'red'})\n"
                                  "end\n");
    TagFixture f;
    ASSERT_FALSE(f.run("engine:include('scripts/tags.lua')"));
    EXPECT_FALSE(f.lua().callFunction("waitHere"));
    // An unknown tag doesn't fail the Lua call: callFunction still reports success, and the tag
    // appears twice in the log, as a trace and then with the message.
    EXPECT_FALSE(f.lua().callFunction("unknownHere"));
    EXPECT_EQ(f.lines(), (std::vector<std::string>{
                             "scripts/tags.lua(2): [wait time=\"500\"]",
                             "scripts/tags.lua(5): [nosuchtag colour=\"red\"]",
                             "scripts/tags.lua(5): [nosuchtag colour=\"red\"] 未知のタグ、または未定義のマクロです。",
                         }));
}

} // namespace
