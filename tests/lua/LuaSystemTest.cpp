// The engine object's time, input and system methods: the counters without
// their top bit, key questions and overrides, pointer and touch points,
// touch settings, programs started without a shell, and the notices of
// other platforms' services.

#include "tests/lua/LuaTestSupport.h"

#include "core/CTolvaneInput.h"
#include "platform/CManualClock.h"
#include "platform/CSdlRuntime.h"
#include "platform/OsHelpers.h"
#include "shell/CTolvaneTouch.h"
#include "tests/foundation/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace luatest;

namespace {

// A touch object whose current fingers a test sets.
class CScriptedTouch : public CTolvaneTouch {
public:
    using CTolvaneTouch::CTolvaneTouch;
    // An id not seen before becomes a new finger, which is how getTouchCount goes from 0 to 2
    // below; putting the same id again moves that finger.
    void put(int id, int x, int y)
    {
        m_touches[id].current.x = x;
        m_touches[id].current.y = y;
    }
    int useMultiTouch() const { return m_useMultiTouch; }
    int flickSensitivity() const { return m_flickSensitivity; }
};

// Keeps a typed pointer to the touch object handed to the core, so a test can move fingers and
// read settings on the very object that the Lua methods reach.
class CTouchServices : public CLuaServices {
public:
    std::shared_ptr<CTolvaneTouch> createTouch(CGameWindow* window) override
    {
        touch = std::make_shared<CScriptedTouch>(reinterpret_cast<CWindow*>(window));
        return touch;
    }
    std::shared_ptr<CScriptedTouch> touch;
};

TEST(LuaTime, CountersNeverGoNegative)
{
    LuaFixture f;
    // Both counters start with the top bit set, which would read as negative in a signed 32-bit
    // number. Without that bit 0x80000005 is 5 and 0x80000010 is 16; values below it, such as
    // 1234, pass through unchanged.
    CManualClock clock(0x80000005u);
    IClock::setCurrent(&clock);
    f.core->frameCount = static_cast<int32_t>(0x80000010u);
    EXPECT_EQ(f.value("engine:getFrameNumber()"), "16");
    EXPECT_EQ(f.value("engine:now()"), "5");
    clock.set(1234);
    f.core->frameCount = 77;
    EXPECT_EQ(f.value("engine:now()"), "1234");
    EXPECT_EQ(f.value("engine:getFrameNumber()"), "77");
    // The current clock is a shared pointer to a local object. It is cleared here because clock is
    // destroyed before f, and the core must not see a dead clock while it is torn down.
    IClock::setCurrent(nullptr);
}

TEST(LuaTime, RandomDrawsFromTheCoresGeneratorInItsRange)
{
    LuaFixture f;
    f.core->random.seed(42);
    // The same seed gives the same sequence, so each call must take exactly one draw and reduce it
    // modulo 65536. An extra draw anywhere between two calls would shift all later values.
    std::mt19937 reference(42);
    for (int i = 0; i < 20; ++i) {
        std::string expected = std::to_string(reference() % 65536);
        EXPECT_EQ(f.value("engine:random()"), expected) << i;
    }
}

TEST(LuaInput, OverridesAnswerUntilTheNextUpdate)
{
    LuaFixture f;
    // Status 2 answers isPush alone: isDown for the same key and isPush for another key stay
    // false.
    ASSERT_FALSE(f.run("engine:overrideKey({key = 1, status = 2})"));
    EXPECT_EQ(f.value("engine:isPush(1)"), "true");
    EXPECT_EQ(f.value("engine:isDown(1)"), "false");
    EXPECT_EQ(f.value("engine:isPush(2)"), "false");
    // Status -1 removes the override at once.
    ASSERT_FALSE(f.run("engine:overrideKey({key = 1, status = -1})"));
    EXPECT_EQ(f.core->input->getOverride(1), 0);

    // 0x3E sets bits 1 to 5, and with them all five questions answer true for key 300.
    ASSERT_FALSE(f.run("engine:overrideKey({key = 300, status = 0x3E})"));
    for (const char* question : {"isPush", "isDown", "isDownEdge", "isUpEdge", "isDecide"})
        EXPECT_EQ(f.value(std::string("engine:") + question + "(300)"), "true") << question;
    // An override lives until the next update of the input, so a script that wants a key held has
    // to set it again after each one.
    f.core->input->update(1000);
    EXPECT_EQ(f.core->input->getOverride(300), 0);
    EXPECT_EQ(f.value("engine:isPush(300)"), "false");
}

TEST(LuaInput, AnOverrideWithoutKeyCoversEveryKey)
{
    LuaFixture f;
    // A key that is not a number counts as missing.
    for (const char* table : {"{status = 4}", "{key = 'one', status = 4}"}) {
        ASSERT_FALSE(f.run(std::string("engine:overrideKey(") + table + ")"));
        // A stored override carries OVERRIDE_SET beside its status bits, so 0 can stand for "no
        // override". Status 4 is the OVERRIDE_DOWN bit.
        for (int key = 0; key < CTolvaneInput::OVERRIDE_KEYS; ++key)
            ASSERT_EQ(f.core->input->getOverride(key), CTolvaneInput::OVERRIDE_SET | CTolvaneInput::OVERRIDE_DOWN)
                << table << " key " << key;
        // Clears the first table's overrides; otherwise the second round would pass on what the
        // first left behind.
        f.core->input->update(1000);
    }
    EXPECT_EQ(f.lines(), std::vector<std::string>{});
}

TEST(LuaInput, TableArgumentsAreReadFromTheirOwnEntries)
{
    LuaFixture f;
    // An __index that would answer, or raise: neither is consulted, so the
    // first overrides every key with its own status and the second is a
    // table without entries.
    ASSERT_FALSE(f.run("engine:overrideKey(setmetatable({status = 4}, {__index = function() return 1 end}))"));
    // Key 0 tells the two readings apart: had __index been asked for "key", it would have answered
    // 1 and key 0 would have no override.
    EXPECT_EQ(f.core->input->getOverride(0), CTolvaneInput::OVERRIDE_SET | CTolvaneInput::OVERRIDE_DOWN);
    f.core->input->update(1000);
    // A consulted __index would raise here and make run return true. With no status found, nothing
    // is stored and nothing is logged.
    ASSERT_FALSE(f.run("engine:overrideKey(setmetatable({}, {__index = function() error('looked up') end}))"))
        << f.lua().errorText;
    EXPECT_EQ(f.core->input->getOverride(0), 0);
    EXPECT_EQ(f.value("engine:callShellExecute(setmetatable({}, {__index = function() error('looked up') end}))"),
              "0");
    EXPECT_EQ(f.lines(), std::vector<std::string>{});
}

TEST(LuaInput, OverrideKeyRefusesKeysOutsideTheTable)
{
    LuaFixture f;
    // Two keys out of range and an argument that is no table. Each is refused with one log line
    // and leaves every key as it was, rather than falling back to "all keys" as a missing key
    // does.
    for (const char* table : {"{key = 320, status = 2}", "{key = -2, status = 2}", "5"}) {
        ASSERT_FALSE(f.run(std::string("engine:overrideKey(") + table + ")"));
        EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: overrideKeyの引数が不正です"}) << table;
        for (int key = 0; key < CTolvaneInput::OVERRIDE_KEYS; ++key)
            ASSERT_EQ(f.core->input->getOverride(key), 0) << table;
    }
}

TEST(LuaInput, KeyQuestionsWantANumber)
{
    LuaFixture f;
    for (const char* question : {"isPush", "isDown", "isDownEdge", "isUpEdge", "isDecide"}) {
        // The string '1' would convert to a number in Lua, yet it is refused. The inner
        // parentheses cut the call to exactly one value, so a method that returns nothing gives
        // nil; tostring with no argument at all would raise.
        EXPECT_EQ(f.value(std::string("(engine:") + question + "('1'))"), "nil") << question;
        EXPECT_EQ(f.lines(), std::vector<std::string>{std::string("Lua: ") + question + "の引数が不正です"});
    }
}

TEST(LuaInput, TheMousePointKeepsFractions)
{
    LuaFixture f;
    f.core->input->setScale(0.5f);
    f.core->input->setOffset(10.0f, 0.0f);
    f.core->input->setMousePoint(TPoint<int>(15, 7));
    // The offset is taken off before scaling: (15 - 10) * 0.5 = 2.5 and 7 * 0.5 = 3.5. Text is a
    // Lua global, so it outlives this function and the next call can read it.
    ASSERT_FALSE(f.run("p = engine:getMousePoint() text = p.x .. ',' .. p.y"));
    EXPECT_EQ(f.value("text"), "2.5,3.5");
}

// Builds its own core instead of using LuaFixture, because that one creates plain CLuaServices and
// offers no way to pass in services with a scripted touch object.
class LuaTouch : public ::testing::Test {
protected:
    void SetUp() override
    {
        services = std::make_shared<CTouchServices>();
        services->files = {{"main.iet", "[wait time=1]"}};
        core = std::make_unique<CTolvane>(nullptr, services);
        core->initialize(false);
    }
    // The expression is wrapped in a function because callFunction is what supplies the engine
    // object; the result comes back through the global test_value. Both Lua calls return true on
    // failure, and the text then starts with "error: ".
    std::string value(const std::string& expression)
    {
        CLua& lua = *services->host;
        if (lua.doString("function test_body(engine) test_value = tostring(" + expression + ") end") ||
            lua.callFunction("test_body"))
            return "error: " + lua.errorText;
        lua_State* L = lua.getState();
        lua_getglobal(L, "test_value");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }

    // Members are destroyed in reverse order, so the core goes first, while its services, the
    // console capture and the settings still exist. Keep core last.
    SettingsScope settingsScope{debugSettings()};
    ConsoleCapture console;
    std::shared_ptr<CTouchServices> services;
    std::unique_ptr<CTolvane> core;
};

TEST_F(LuaTouch, TouchPointsAreRoundedGamePointsByTouchId)
{
    EXPECT_EQ(value("engine:getTouchCount()"), "0");
    // Nil from next means an empty table; if the method gave nil itself, next would raise and the
    // text would be an error.
    EXPECT_EQ(value("next(engine:getTouchPoint())"), "nil");
    core->input->setScale(0.5f);
    // Ids 7 and 3 are put in falling order and with gaps, so the lookups below work only if the
    // table is indexed by touch id and not by position.
    services->touch->put(7, 101, 50);
    services->touch->put(3, 10, 11);
    EXPECT_EQ(value("engine:getTouchCount()"), "2");
    // Halves go upwards: 50.5 -> 51, 5.5 -> 6.
    EXPECT_EQ(value("engine:getTouchPoint()[7].x .. ',' .. engine:getTouchPoint()[7].y"), "51,25");
    EXPECT_EQ(value("engine:getTouchPoint()[3].x .. ',' .. engine:getTouchPoint()[3].y"), "5,6");
    core->input->setScale(1.5f);
    core->input->setOffset(100.0f, 0.0f);
    // The offset comes off first, then the scale, then rounding: (115 - 100) * 1.5 = 22.5 becomes
    // 23, and 30 * 1.5 = 45.
    services->touch->put(7, 115, 30);
    EXPECT_EQ(value("engine:getTouchPoint()[7].x .. ',' .. engine:getTouchPoint()[7].y"), "23,45");
}

TEST_F(LuaTouch, TouchSettingsReachTheTouchObject)
{
    EXPECT_EQ(value("(engine:setUseMultiTouch(2))"), "nil");
    EXPECT_EQ(services->touch->useMultiTouch(), 2);
    EXPECT_EQ(value("(engine:setUseTouchHold(true))"), "nil");
    EXPECT_TRUE(services->touch->isUsingTouchHold());
    EXPECT_EQ(value("(engine:setFlickSensitivity(12))"), "nil");
    EXPECT_EQ(services->touch->flickSensitivity(), 12);
    EXPECT_EQ(value("(engine:setUseGlobalCapture(true))"), "nil");
    EXPECT_TRUE(core->input->isGlobalCapture());
    // Unlike LuaFixture, SetUp leaves the core's start-up log in the console, so it is dropped
    // before the exact comparison.
    console.output.clear();
    // Each setter gets a value of the wrong type, including '2', which Lua could convert. What
    // value returns is ignored; the log and the unchanged settings below are the proof.
    value("engine:setUseTouchHold(1)");
    value("engine:setUseMultiTouch('2')");
    value("engine:setFlickSensitivity(nil)");
    value("engine:setUseGlobalCapture('yes')");
    EXPECT_EQ(console.output, "Lua: setUseTouchHoldの引数が不正です\n"
                              "Lua: setUseMultiTouchの引数が不正です\n"
                              "Lua: setFlickSensitivityの引数が不正です\n"
                              "Lua: setUseGlobalCaptureの引数が不正です\n");
    EXPECT_TRUE(services->touch->isUsingTouchHold());
    EXPECT_EQ(services->touch->useMultiTouch(), 2);
}

TEST(LuaShell, ABlockingCallReturnsTheExitCode)
{
    LuaFixture f;
    struct {
        const char* table;
        const char* code;
    } cases[] = {
        {"{file = 'sh', option = \"-c 'exit 3'\", block = true}", "3"},
        {"{file = 'sh', option = '-c \"exit 0\"', block = true}", "0"},
        {"{file = 'true', block = true}", "0"},
        // The option is no shell text: the semicolon reaches sh as a word.
        {"{file = 'sh', option = \"-c 'exit 4' ; exit 9\", block = true}", "4"},
        // Nothing started.
        {"{file = 'no-such-program-anywhere', block = true}", "0"},
        {"{}", "0"},
    };
    // Quotes in the option group words, so sh gets "exit 3" as one argument after -c. In the
    // fourth case the words after 'exit 4' are mere extra arguments to sh, and a real shell would
    // have ended with 9. A program that can't be started gives 0 as well, so a script can't tell
    // it from success.
    for (const auto& c : cases)
        EXPECT_EQ(f.value(std::string("engine:callShellExecute(") + c.table + ")"), c.code) << c.table;
    EXPECT_EQ(f.lines(), std::vector<std::string>{});
}

TEST(LuaShell, AProgramNotWaitedForReportsStillActive)
{
    LuaFixture f;
    // Taken after the fixture is built, so its set-up time doesn't count. The program sleeps for 2
    // seconds, hence returning sooner shows that the call did not wait. 259 is what Windows
    // reports as the exit code of a process still running.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(f.value("engine:callShellExecute({file = 'sleep', option = '2'})"), "259");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(LuaShell, NoShellInterpretsTheFileOrTheOption)
{
    LuaFixture f;
    tolvane::testing_files::TempFolder folder;
    std::string marker = folder / "made";
    // Through a shell this would create the marker file.
    EXPECT_EQ(f.value("engine:callShellExecute({file = 'true; touch " + marker + "', block = true})"), "0");
    // The result is 0 with or without a shell, both here and above, so the absent marker file is
    // what decides. Above, the whole string is the program's name; here echo receives $(touch ...)
    // as plain text.
    EXPECT_EQ(f.value("engine:callShellExecute({file = 'echo', option = '$(touch " + marker + ")', block = true})"),
              "0");
    EXPECT_FALSE(std::filesystem::exists(marker));
    // A bare string is no table, so the call is refused. The single line expected next also shows
    // that the two calls before it logged nothing.
    EXPECT_EQ(f.value("(engine:callShellExecute('sh'))"), "nil");
    EXPECT_EQ(f.lines(), std::vector<std::string>{"Lua: callShellExecuteの引数が不正です"});
}

TEST(LuaShell, NoticesOfOtherPlatforms)
{
    LuaFixture f;
    struct {
        const char* call;
        const char* line;
    } cases[] = {
        {"engine:initNis(1)", "Lua: initNisはWindowsのみをサポートします"},
        {"engine:initNis('1')", "Lua: initNisの引数が不正です"},
        {"engine:dumpMemoryStatus()", "Lua: dumpMemoryStatusはVitaのみをサポートします"},
        {"engine:callOeAPI({})", "Lua: callOeAPIはSwitchのみをサポートします"},
        {"engine:callOeAPI(1)", "Lua: callOeAPIの引数が不正です"},
        {"engine:writeClipboard(1)", "Lua: writeClipboardの引数が不正です"},
    };
    for (const auto& c : cases) {
        // The argument check comes before the platform notice: initNis('1') logs the bad argument
        // and no word about Windows. Calling lines() on each round empties the console, so every
        // case is compared with its own line.
        EXPECT_EQ(f.value(std::string("(") + c.call + ")"), "nil") << c.call;
        EXPECT_EQ(f.lines(), std::vector<std::string>{c.line}) << c.call;
    }
    // These two answer with nil itself, not with nothing.
    for (const char* call : {"engine:initNis(1)", "engine:dumpMemoryStatus()"}) {
        // Parentheses can't show this difference, since they turn an empty result into nil too;
        // select('#', ...) counts the values really returned.
        EXPECT_EQ(f.value(std::string("select('#', ") + call + ")"), "1") << call;
        f.lines();
    }
}

TEST(LuaShell, TheClipboardReceivesTheTextAsUtf8)
{
    // The clipboard goes through SDL, so its video part has to be running first. The inner block
    // destroys the fixture and restores the charset before the stop below.
    ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO)) << CSdlRuntime::lastError();
    {
        // Set before the core is built and, being declared first, restored after the core is gone.
        CharsetScope charset(CHARSET_SHIFT_JIS);
        LuaFixture f;
        // "日本" in Shift_JIS.
        lua_pushstring(f.lua().getState(), "\x93\xfa\x96\x7b");
        // The bytes are handed over through the Lua state, so they reach writeClipboard without
        // passing through script source first.
        lua_setglobal(f.lua().getState(), "text");
        ASSERT_FALSE(f.run("engine:writeClipboard(text)"));
        EXPECT_EQ(readClipboardText(), "日本");
    }
    CSdlRuntime::stop(CSdlRuntime::VIDEO);
}

} // namespace
