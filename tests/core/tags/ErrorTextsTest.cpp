// Every error text of the flow, wait and var tags, exactly as the debug log
// shows it, under both scenario charsets.

#include "tests/core/tags/TagTestSupport.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// The attributes are a vector of pairs, not a map, so they are set on the block in the order
// written here, and the expected text is built from that same block.
struct Case {
    const char* tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    const char* message;
};

// The substr rows use the three letters of "abc": position -1 is negative, and 2 + 2 = 4 runs past
// the length 3. The convert_encoding rows leave out the target, then the source, then name a
// target that is not accepted.
const Case CASES[] = {
    {"tag", {{"data", "jump,label"}}, "パラメータが不正です。"},
    {"tag", {{"data", "a,b,c,d"}}, "パラメータが不正です。"},
    {"jump", {{"label", "nowhere"}}, "指定された場所は見つかりません。"},
    {"jump", {{"file", "none.iet"}}, "指定された場所は見つかりません。"},
    {"call", {{"label", "nowhere"}}, "指定された場所は見つかりません。"},
    {"call", {{"file", "none.iet"}, {"label", "x"}}, "指定された場所は見つかりません。"},
    {"calllua", {{"function", "broken"}}, "boom in broken"},
    {"var",
     {{"system", "substr"}, {"source", "abc"}, {"position", "-1"}, {"length", "1"}},
     "positionパラメータまたはlengthパラメータに負の値が設定されています。"},
    {"var",
     {{"system", "substr"}, {"source", "abc"}, {"position", "2"}, {"length", "2"}},
     "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。"},
    {"var", {{"system", "convert_encoding"}, {"source", "abc"}}, "変換先文字コード(to)の指定がありません。"},
    {"var", {{"system", "convert_encoding"}, {"to", "sjis"}}, "変換元(source)の指定がありません。"},
    {"var", {{"system", "convert_encoding"}, {"source", "abc"}, {"to", "ascii"}}, "変換先文字コード(to)の指定が不正です。"},
};

TEST(TagErrorTexts, EachErrorIsLoggedWithItsExactText)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        CharsetScope scope(charset);
        for (const Case& c : CASES) {
            CScriptBlock block(c.tag, 4);
            for (const auto& [key, value] : c.attributes)
                block.setAttribute(key, value);
            SCOPED_TRACE(block.toTagText() + " charset " + std::to_string(charset));
            // A new core for each row and charset, so a jump or call in one row cannot change the
            // file and line that the next row expects.
            TagFixture f;
            // Set for all rows, though the calllua row alone names this function. Its message is
            // the error text that the failing function raises.
            f.lua().failingFunctions.insert("broken");
            f.core->executeTag(false, block);
            // The whole output is compared, not searched, so a second log line or stray text fails
            // too. The 4 is the line given to the block above.
            EXPECT_EQ(f.takeOutput(), "main.iet(4): " + block.toTagText() + " " + c.message + "\n");
        }
    }
}

TEST(TagErrorTexts, AFailingClickWaitHandlerIsLoggedOnce)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        CharsetScope scope(charset);
        TagFixture f;
        f.core->luaOnClickWaitIn = "onIn";
        f.lua().failingFunctions.insert("onIn");
        f.run("@", {});
        // Back to running, so the second @ can start a click wait of its own. The single line
        // expected below covers both tags: the failure of the first is logged and the second adds
        // nothing.
        f.core->setStatus(CTolvane::STATUS_RUN);
        f.run("@", {});
        EXPECT_EQ(f.takeOutput(), "[Lua] onClickWaitIn onIn: boom in onIn\n");
    }
}

} // namespace
