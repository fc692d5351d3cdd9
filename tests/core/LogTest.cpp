// The debug log: level filter, call-depth indent, tag error prefixes,
// masking of secrets, the Lua log filter, the cut of long messages and the
// two outputs.

#include "tests/core/CoreTestSupport.h"

#include "core/SecretAttributes.h"
#include "media/CVideo.h"
#include "platform/OsHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace coretest;

namespace {

// Passes the mode and level as ini values and also writes them into the core's own fields, so a
// test starts from them without calling initialize(). The defaults are mode 1, whose lines the
// tests read from the console capture, and level 3, the highest level logged here. Mode 2 fills
// debugChannelBuffer instead.
struct LogFixture : CoreFixture {
    explicit LogFixture(int32_t mode = 1, int32_t level = 3)
        : CoreFixture({{"ini.DebugMode", mode}, {"ini.DebugLevel", level}})
    {
        core->debugMode = mode;
        core->debugLevel = level;
    }
    // A member is constructed after the CoreFixture base and destroyed before it, so the capture
    // holds nothing of what the base's construction printed.
    ConsoleCapture console;
};

TEST(DebugLog, LevelsAboveTheDebugLevelAndModeZeroWriteNothing)
{
    LogFixture f(1, 2);
    f.core->log(1, "error %d", 1);
    f.core->log(2, "notice %s", "two");
    f.core->log(3, "trace");
    EXPECT_EQ(f.console.output, "error 1\nnotice two\n");
    // A level-1 line passes the level filter, which is still 2, so the mode alone holds it back.
    // Mode 0 and the values outside 1 and 2 must reach neither the console nor the channel buffer.
    for (int32_t mode : {0, 3, -1}) {
        f.core->debugMode = mode;
        f.core->log(1, "hidden");
    }
    EXPECT_EQ(f.console.output, "error 1\nnotice two\n");
    EXPECT_TRUE(f.core->debugChannelBuffer.empty());
}

// The movie player sits below the core: its error end reaches the level-1
// log through the handler the core gives it.
TEST(DebugLog, AMovieStoppedByAnErrorIsLoggedAtLevelOne)
{
    namespace fs = std::filesystem;
    CharsetScope charset(CHARSET_UTF8);
    // play() gets a relative name with a backslash, so the movie has to lie in a folder beside the
    // executable. Overwriting lets the test run again after a failed assertion has left the folder
    // behind.
    const fs::path folder = fs::path(getExecutablePath()).parent_path() / "log_test_movies";
    fs::create_directories(folder);
    fs::copy_file(fs::path(TOLVANE_MOVIE_FIXTURES) / "broken.nut", folder / "broken.nut",
                  fs::copy_options::overwrite_existing);
    LogFixture f(1, 1);
    CVideo& video = *f.core->stage->video;
    // false means the start succeeded: the damage in the movie shows up only later, while it is
    // being read.
    ASSERT_FALSE(video.play("log_test_movies\\broken.nut", 1000, 0));
    // A deadline keeps a player that never notices the error from hanging the whole test run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (video.isPlaying() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    // No frames run in this test, so it polls the player itself to have the end reported before
    // stop() is called.
    video.poll();
    video.stop();
    EXPECT_EQ(f.console.output, "動画の再生がエラーで止まりました: log_test_movies\\broken.nut "
                                "(read error: Invalid data found when processing input)\n");
    fs::remove_all(folder);
}

TEST(DebugLog, LinesAreIndentedByTheCallDepth)
{
    LogFixture f;
    f.core->callStack.resize(2);
    f.core->log(1, "deep");
    CScriptBlock block("jump", "label", "x", 0);
    f.core->reportTagError(1, block, "bad");
    EXPECT_EQ(f.console.output, "    deep\n    [jump label=\"x\"] bad\n");
}

TEST(DebugLog, TagErrorsShowWhereTheTagCameFrom)
{
    struct Case {
        int32_t line;
        const char* file;
        const char* expected;
    } cases[] = {
        // A block of a scenario file has no file of its own: the caret's is shown.
        {12, "", "main.iet(12): [wait time=\"x\"] 数値が不正です\n"},
        {12, "chunk.lua", "main.iet(12): [wait time=\"x\"] 数値が不正です\n"},
        {-7, "@script.lua", "@script.lua(7): [wait time=\"x\"] 数値が不正です\n"},
        {-7, "", "[wait time=\"x\"] 数値が不正です\n"},
        {0, "chunk.lua", "[wait time=\"x\"] 数値が不正です\n"},
        {-2147483647 - 1, "big", "big(2147483648): [wait time=\"x\"] 数値が不正です\n"},
    };
    CharsetScope charset(CHARSET_UTF8);
    // The last case is the smallest int32_t. Its magnitude, 2147483648, does not fit the type, so
    // the negation has to happen in a wider one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogFixture f;
        f.core->caret.file = "main.iet";
        CScriptBlock block("wait", "time", "x", c.line);
        block.setFile(c.file);
        f.core->reportTagError(1, block, "数値が不正です");
        EXPECT_EQ(f.console.output, c.expected);
    }
}

TEST(DebugLog, SecretsAreMaskedInTagErrorsAndTraceLines)
{
    // Tag and key decide together: pass is secret in unison but not in jump. For the HTTP tags the
    // value keys with a number are secret (value3, header_value12), while the matching key names
    // and valuex, which has no number, are shown.
    struct Case {
        const char* tag;
        const char* key;
        bool secret;
    } cases[] = {
        {"unison", "pass", true},           {"unison", "id", false},
        {"httpget", "header_value0", true}, {"httppost", "header_value12", true},
        {"httppost", "value3", true},       {"httppost", "key3", false},
        {"httpget", "header_key0", false},  {"httppost", "valuex", false},
        {"var", "key", true},               {"var", "message", false},
        {"jump", "pass", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.key);
        EXPECT_EQ(isSecretAttribute(c.tag, c.key), c.secret);
        LogFixture f;
        CScriptBlock block(c.tag, c.key, "s3cr3t", 0);
        f.core->reportTagError(1, block, "failed");
        std::string expected = std::string("[") + c.tag + " " + c.key + "=\"" + (c.secret ? "***" : "s3cr3t") +
                               "\"] failed\n";
        EXPECT_EQ(f.console.output, expected);
    }
    // The trace line as the dispatcher writes it: raw value, resolved value.
    LogFixture f;
    CScriptBlock block("unison", "pass", "$pw", 4);
    // Both forms must be masked, since a literal password would already show in the raw value and
    // a variable's content in the resolved one.
    std::string trace = std::string(" pass=\"") + maskedValue("unison", "pass", "$pw") + "\"(" +
                        maskedValue("unison", "pass", "hunter2") + ")";
    f.core->log(3, "%s(%d): [%s%s]", "main.iet", block.getLine(), block.getName().c_str(), trace.c_str());
    EXPECT_EQ(f.console.output, "main.iet(4): [unison pass=\"***\"(***)]\n");
}

TEST(DebugLog, TheLuaLogFilterDropsLinesAndAFailingFilterIsReportedOnce)
{
    LogFixture f;
    // Verdict 1 drops a line. The filter still receives it, whatever its level, and without the
    // newline that the output adds.
    f.lua().logVerdict = 1;
    f.core->log(1, "dropped");
    f.core->log(3, "[trace]");
    EXPECT_EQ(f.console.output, "");
    EXPECT_EQ(f.lua().filteredLines, (std::vector<std::string>{"dropped", "[trace]"}));

    // A filter that fails must not cost any lines: the first call reports the failure and then
    // writes its own line, and the second writes its line without reporting again.
    f.lua().logVerdict = 0;
    f.lua().logFilterFails = true;
    f.core->log(1, "kept");
    f.core->log(1, "after");
    EXPECT_EQ(f.console.output, "[Lua] LogFilter: filter broke\nkept\nafter\n");
}

// A message of n bytes made of a run of ASCII and then multibyte characters.
std::string longMessage(size_t asciiBytes, const std::string& character, size_t count)
{
    std::string text(asciiBytes, 'a');
    for (size_t i = 0; i < count; ++i)
        text += character;
    return text;
}

TEST(DebugLog, ALongMessageIsCutBackToACharacterBoundary)
{
    struct Case {
        int charset;
        std::string character;
    } cases[] = {
        {CHARSET_UTF8, "\xe6\xbc\xa2"},
        {CHARSET_SHIFT_JIS, "\x8a\xbf"},
        {CHARSET_EUC_JP, "\xb4\xc1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        CharsetScope charset(c.charset);
        LogFixture f(2, 3);
        // The limit (10239 bytes) falls inside a character.
        std::string message = longMessage(10238, c.character, 4);
        // After 10238 bytes of ASCII one byte is left below the limit, too little for a character
        // of two or three bytes. The cut therefore goes back to 10238, and the newline is added
        // after it.
        f.core->log(1, "%s", message.c_str());
        std::string line = f.core->debugChannelBuffer;
        // Fatal, because back() and pop_back() on an empty string are undefined.
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n');
        line.pop_back();
        EXPECT_EQ(line, std::string(10238, 'a'));
        // One that fits is kept whole.
        f.core->debugChannelBuffer.clear();
        // Exactly 10239 bytes in every charset, for example 10236 + 3 in UTF-8 and 10237 + 2 in
        // Shift_JIS. The newline does not count towards the limit.
        std::string fits = longMessage(10239 - c.character.size(), c.character, 1);
        f.core->log(1, "%s", fits.c_str());
        EXPECT_EQ(f.core->debugChannelBuffer, fits + "\n");
    }
}

TEST(DebugLog, TheConsoleShowsUtf8AndFormatsReachTheScenarioCharset)
{
    CharsetScope charset(CHARSET_SHIFT_JIS);
    LogFixture f;
    // The argument is scenario text in Shift_JIS, the format UTF-8 in the source.
    f.core->log(1, "%s: 未知のタグ", "\x82\xa0");
    EXPECT_EQ(f.console.output, "あ: 未知のタグ\n");
    // The channel buffer keeps the scenario charset, unlike the console: the UTF-8 format arrives
    // as two Shift_JIS bytes.
    f.core->debugMode = 2;
    f.core->log(1, "漢");
    EXPECT_EQ(f.core->debugChannelBuffer, "\x8a\xbf\n");
}

TEST(DebugLog, ChannelModeCollectsTheLinesOfAFrame)
{
    LogFixture f(2, 3);
    f.core->log(1, "one");
    f.core->log(2, "two");
    EXPECT_EQ(f.console.output, "");
    EXPECT_EQ(f.core->debugChannelBuffer, "one\ntwo\n");
    // Without a channel nothing would ever take them.
    f.core->flushDebugChannel();
    EXPECT_TRUE(f.core->debugChannelBuffer.empty());
}

} // namespace
