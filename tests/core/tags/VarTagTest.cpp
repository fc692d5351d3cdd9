// The var tag's variable and string operations: the target store, arrays,
// random draws, string functions, encodings, Base64, HMAC-SHA1 and
// character references (expectations from var_cases.py).

#include "tests/core/tags/TagTestSupport.h"

#include "core/script/Random.h"

#include "var_cases.inc"

#include <gtest/gtest.h>

#include <climits>
#include <random>

using namespace tagtest;

namespace {

// "data" is looked at before "system": with both present the text is stored and the length, which
// would be 3, is not.
TEST(VarTag, DataIsAssignedWhateverElseTheTagSays)
{
    TagFixture f;
    f.var({{"name", "v"}, {"data", "text"}, {"system", "length"}, {"source", "abc"}});
    EXPECT_EQ(f.vars().getString("v"), "text");
    // Without data and without a known operation nothing happens.
    f.var({{"name", "w"}, {"system", "no_such_thing"}});
    f.var({{"name", "w"}});
    EXPECT_EQ(f.vars().find("w"), nullptr);
    // An unknown operation is passed over silently; no message may reach the output.
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(VarTag, WritelocalWritesToTheInnermostScopeOnlyWhileACallIsOpen)
{
    TagFixture f;
    // With no call open there is no inner scope, so the request for a local write falls back to
    // the ordinary store.
    f.var({{"name", "v"}, {"data", "outside"}, {"writelocal", "1"}});
    EXPECT_EQ(f.vars().getString("v"), "outside");
    f.vars().pushScope();
    f.var({{"name", "v"}, {"data", "inside"}, {"writelocal", "1"}});
    // The flag also governs where the result of an operation goes, not just plain data.
    f.var({{"name", "n"}, {"system", "length"}, {"source", "abcd"}, {"writelocal", "1"}});
    f.var({{"name", "g"}, {"data", "global"}, {"writelocal", "0"}});
    // The scope is asked directly, since a lookup through the whole store could not show where the
    // value is.
    EXPECT_EQ(f.vars().currentScope()->getString("v"), "inside");
    EXPECT_EQ(f.vars().currentScope()->getInt("n"), 4);
    f.vars().popScope();
    // Closing the scope drops the inner "v" and "n", and the outer "v" shows again unchanged. "g"
    // was written with "0" and outlives the call.
    EXPECT_EQ(f.vars().getString("v"), "outside");
    EXPECT_EQ(f.vars().find("n"), nullptr);
    EXPECT_EQ(f.vars().getString("g"), "global");
}

TEST(VarTag, VarExistLooksInTheScopeAskedFor)
{
    TagFixture f;
    f.vars().setString("g.known", "x");
    // Runs one query and returns its answer. The result is written without "writelocal", and "r"
    // differs from the names tested, so it does not disturb them.
    auto exists = [&f](Attributes attributes) {
        CScriptBlock block = makeBlock("var", attributes);
        block.setAttribute("system", "var_exist");
        block.setAttribute("name", "r");
        f.core->tagVar(block, false);
        return f.vars().getInt("r");
    };
    EXPECT_EQ(exists({{"target", "g.known"}}), 1);
    EXPECT_EQ(exists({{"target", "g.unknown"}}), 0);
    // No scope open: a local test finds nothing, even what exists globally.
    EXPECT_EQ(exists({{"target", "g.known"}, {"local", "1"}}), 0);
    EXPECT_EQ(exists({{"target", "g.known"}, {"local", "0"}}), 1);
    // With a scope open, "local" restricts the search to that scope, while the ordinary search
    // covers both it and the global variables.
    f.vars().pushScope();
    f.vars().currentScope()->setString("mine", "y");
    EXPECT_EQ(exists({{"target", "mine"}, {"local", "1"}}), 1);
    EXPECT_EQ(exists({{"target", "g.known"}, {"local", "1"}}), 0);
    EXPECT_EQ(exists({{"target", "mine"}}), 1);
    f.vars().popScope();
}

TEST(VarTag, DeleteAndArray)
{
    TagFixture f;
    f.vars().setString("list.0", "kept");
    f.vars().setInt("list.size", 3);
    // Making an array only sets the size to 0, here from 3. Elements that already exist stay, so
    // "list.0" can still be read afterwards.
    f.var({{"system", "array"}, {"name", "list"}});
    EXPECT_EQ(f.vars().getInt("list.size"), 0);
    EXPECT_EQ(f.vars().getString("list.0"), "kept");
    // Only the variable with exactly this name is removed; its neighbour "list.size" stays.
    f.var({{"system", "delete"}, {"name", "list.0"}});
    EXPECT_EQ(f.vars().find("list.0"), nullptr);
    EXPECT_NE(f.vars().find("list.size"), nullptr);
}

TEST(VarTag, RandomDrawsFromTheCoresGeneratorWithinItsBounds)
{
    TagFixture f;
    // low and high are the results accepted, which are not always min and max. One draw is at most
    // 65535, so the widest range is reached only up to min + 65535. For 6 and 1 the span is 1 - 6
    // + 1 = -4, and a non-negative draw modulo -4 lies in 0..3, which gives 6..9.
    struct Case {
        const char* min;
        const char* max;
        int64_t low;
        int64_t high;
    } cases[] = {
        {"1", "6", 1, 6},
        {"5", "5", 5, 5},
        {"-3", "3", -3, 3},
        // The divisor would be 0 here: min.
        {"10", "9", 10, 10},
        // The span of the whole range does not fit 32 bits.
        {"-2147483648", "2147483647", INT32_MIN, INT32_MIN + 65535},
        {"2147483600", "2147483647", 2147483600, 2147483647},
        // Reversed bounds: the remainder of a negative span is still 0..3.
        {"6", "1", 6, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.min) + ".." + c.max);
        // The generator's state moves on with every draw, so repeating the tag tries many
        // different values against the bounds. ASSERT stops at the first one outside.
        for (int i = 0; i < 200; ++i) {
            f.var({{"system", "random"}, {"name", "r"}, {"min", c.min}, {"max", c.max}});
            int64_t r = f.vars().getInt("r");
            ASSERT_GE(r, c.low);
            ASSERT_LE(r, c.high);
        }
    }
    // Without both bounds: the plain draw, the same as the generator gives.
    f.core->random.seed(77);
    std::mt19937 copy(77);
    // One bound alone is ignored: with only "min" or only "max" the result is still the unreduced
    // number from 0 to 65535.
    for (Attributes attributes : {Attributes{}, Attributes{{"min", "3"}}, Attributes{{"max", "3"}}}) {
        CScriptBlock block = makeBlock("var", attributes);
        block.setAttribute("system", "random");
        block.setAttribute("name", "r");
        f.core->tagVar(block, false);
        EXPECT_EQ(f.vars().getInt("r"), randomRange(copy, 0, 65535));
    }
    // A range: lo + draw mod span.
    f.var({{"system", "random"}, {"name", "r"}, {"min", "100"}, {"max", "109"}});
    // This is the fourth draw of both generators. The span is 109 - 100 + 1 = 10, so a draw of
    // 1234 would give 104.
    EXPECT_EQ(f.vars().getInt("r"), 100 + randomRange(copy, 0, 65535) % 10);
}

TEST(VarTag, LengthFindAndSubstr)
{
    // 表 and ソ end in the byte "\" in Shift_JIS.
    const std::string two = "\x95\x5c\x83\x5c";
    // Counting by characters depends on the engine's charset, so it is fixed here. The text has
    // four bytes but two characters, and its second bytes must not be taken for backslashes.
    CharsetScope charset(CHARSET_SHIFT_JIS);
    TagFixture f;
    // Mode 0, or no mode, works in bytes and mode 1 in characters. Position 4 with length 0 is
    // just allowed in "abcd". In the last case position 1 and length 2 select the second character
    // and the "a", three bytes in all. Its literal is split because "a" would otherwise be read as
    // part of the hex escape.
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes;
        bool isString;
        std::string expected;
    } cases[] = {
        {{{"system", "length"}, {"source", two}}, false, "4"},
        {{{"system", "length"}, {"source", two}, {"mode", "0"}}, false, "4"},
        {{{"system", "length"}, {"source", two}, {"mode", "1"}}, false, "2"},
        {{{"system", "find"}, {"source", "abcabc"}, {"string", "c"}}, false, "2"},
        {{{"system", "find"}, {"source", "abcabc"}, {"string", "x"}}, false, "-1"},
        {{{"system", "find"}, {"source", "abcabc"}, {"string", ""}}, false, "0"},
        {{{"system", "substr"}, {"source", "abcd"}, {"position", "1"}, {"length", "2"}}, true, "bc"},
        {{{"system", "substr"}, {"source", "abcd"}, {"position", "4"}, {"length", "0"}}, true, ""},
        {{{"system", "substr"}, {"source", two + "a"}, {"position", "1"}, {"length", "2"}, {"mode", "1"}},
         true, "\x83\x5c" "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes[0].second + " " + c.expected);
        CScriptBlock block("var");
        for (const auto& [key, value] : c.attributes)
            block.setAttribute(key, value);
        block.setAttribute("name", "out");
        // Without this the result of the previous case could pass for the result of this one.
        f.vars().erase("out");
        f.core->tagVar(block, false);
        // ASSERT is needed because the pointer is used two lines below. The type matters too:
        // length and find store numbers, substr stores text.
        ASSERT_NE(f.vars().find("out"), nullptr);
        EXPECT_EQ(f.vars().getString("out"), c.expected);
        EXPECT_EQ(f.vars().find("out")->isString(), c.isString);
    }
    // Another mode writes nothing.
    f.var({{"system", "length"}, {"source", "x"}, {"mode", "2"}, {"name", "none"}});
    // An unknown mode is ignored without a message, unlike the bad ranges in the next test.
    f.var({{"system", "substr"}, {"source", "x"}, {"position", "0"}, {"length", "1"}, {"mode", "2"}, {"name", "none"}});
    EXPECT_EQ(f.vars().find("none"), nullptr);
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(VarTag, SubstrRefusesNegativeAndTooLongRanges)
{
    const std::string negative = "positionパラメータまたはlengthパラメータに負の値が設定されています。";
    const std::string tooLong = "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。";
    // The messages are held by reference, which works because the two strings above live as long
    // as the table. A negative value is reported as such; the rest are compared with the length 4
    // of "abcd", so 3 + 2 = 5 and 5 + 0 = 5 are both too long.
    struct Case {
        const char* position;
        const char* length;
        const std::string& message;
    } cases[] = {
        {"-1", "1", negative},
        {"0", "-1", negative},
        {"3", "2", tooLong},
        {"5", "0", tooLong},
        // The sum wraps to a negative number in 32 bits.
        {"2147483647", "2147483647", tooLong},
        {"2", "2147483647", tooLong},
    };
    // The output is searched for messages written in UTF-8 here, so the engine has to use the same
    // charset.
    CharsetScope charset(CHARSET_UTF8);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + "+" + c.length);
        // A fresh fixture for each case keeps the output and the variables of one failure out of
        // the next.
        TagFixture f;
        f.run("var", {{"system", "substr"}, {"name", "out"}, {"source", "abcd"}, {"position", c.position},
                      {"length", c.length}});
        EXPECT_EQ(f.vars().find("out"), nullptr);
        EXPECT_NE(f.takeOutput().find(c.message), std::string::npos);
    }
}

TEST(VarTag, ImplodeAndExplode)
{
    TagFixture f;
    f.vars().setInt("a.size", 3);
    f.vars().setString("a.0", "x");
    f.vars().setString("a.1", "y");
    f.vars().setString("a.2", "z");
    // Without a delimiter the items are joined with a comma, whereas an empty one joins them with
    // nothing between. A source that names no array gives the empty text.
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string expected;
    } joins[] = {
        {{{"source", "a"}}, "x,y,z"},
        {{{"source", "a"}, {"delimiter", ""}}, "xyz"},
        {{{"source", "a"}, {"delimiter", " - "}}, "x - y - z"},
        {{{"source", "empty"}}, ""},
    };
    for (const Case& c : joins) {
        CScriptBlock block("var");
        for (const auto& [key, value] : c.attributes)
            block.setAttribute(key, value);
        block.setAttribute("system", "implode");
        block.setAttribute("name", "joined");
        f.core->tagVar(block, false);
        EXPECT_EQ(f.vars().getString("joined"), c.expected);
    }
    // Without a source neither operation writes anything, neither a text nor a size.
    f.var({{"system", "implode"}, {"name", "absent"}});
    f.var({{"system", "explode"}, {"name", "absent"}});
    EXPECT_EQ(f.vars().find("absent"), nullptr);
    EXPECT_EQ(f.vars().find("absent.size"), nullptr);

    // The backslash is the escape unless "escape" names another. It is removed and the delimiter
    // after it is kept, so "a,b\,c" gives two items, "a" and "b,c". An empty source gives one
    // empty item and not an empty list.
    struct Split {
        std::vector<std::pair<std::string, std::string>> attributes;
        std::vector<std::string> items;
    } splits[] = {
        {{{"source", "a,b\\,c"}}, {"a", "b,c"}},
        {{{"source", ""}}, {""}},
        {{{"source", "a::b"}, {"delimiter", "::"}}, {"a", "b"}},
        {{{"source", "a,b!,c"}, {"escape", "!"}}, {"a", "b,c"}},
    };
    for (const Split& c : splits) {
        SCOPED_TRACE(c.attributes[0].second);
        CScriptBlock block("var");
        for (const auto& [key, value] : c.attributes)
            block.setAttribute(key, value);
        block.setAttribute("system", "explode");
        block.setAttribute("name", "parts");
        // Removes what the previous case stored under the same name.
        f.vars().erase("parts");
        f.core->tagVar(block, false);
        // The count must agree before the items are compared, so a wrong size ends the test here.
        ASSERT_EQ(f.vars().getInt("parts.size"), static_cast<int32_t>(c.items.size()));
        for (size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(f.vars().getString("parts." + std::to_string(i)), c.items[i]);
    }
}

TEST(VarTag, ConvertEncodingAgreesWithPythonsCodecs)
{
    TagFixture f;
    for (const varcases::ConversionCase& c : varcases::CONVERSIONS) {
        SCOPED_TRACE(c.from + " -> " + c.to + " " + c.expected);
        f.var({{"system", "convert_encoding"}, {"name", "out"}, {"source", c.source}, {"from", c.from}, {"to", c.to}});
        EXPECT_EQ(f.vars().getString("out"), c.expected);
    }
    // Without a known "from" the source's encoding is detected.
    for (const varcases::ConversionCase& c : varcases::CONVERSIONS) {
        // Detection is tried only for EUC text converted to UTF-8; the other pairs in the table
        // are covered by the loop above with an explicit "from".
        if (c.from != "euc" || c.to != "utf8")
            continue;
        f.var({{"system", "convert_encoding"}, {"name", "out"}, {"source", c.source}, {"to", c.to}});
        EXPECT_EQ(f.vars().getString("out"), c.expected);
        // An unknown name in "from" is not an error: it is handled like a missing one. An unknown
        // "to" is refused, as the next test shows.
        f.var({{"system", "convert_encoding"}, {"name", "out"}, {"source", c.source}, {"from", "x"}, {"to", c.to}});
        EXPECT_EQ(f.vars().getString("out"), c.expected);
    }
    // The two short forms need neither "from" nor "to", because the target is part of the
    // operation's name.
    for (const varcases::TextCase& c : varcases::TO_UTF8) {
        f.var({{"system", "to_utf8"}, {"name", "out"}, {"source", c.source}});
        EXPECT_EQ(f.vars().getString("out"), c.expected);
    }
    for (const varcases::TextCase& c : varcases::TO_SJIS) {
        f.var({{"system", "to_sjis"}, {"name", "out"}, {"source", c.source}});
        EXPECT_EQ(f.vars().getString("out"), c.expected);
    }
}

TEST(VarTag, ConvertEncodingReportsMissingAndUnknownTargets)
{
    CharsetScope charset(CHARSET_UTF8);
    // Names of encodings are compared exactly: "utf8" is accepted, "UTF8" and "utf-8" are not. The
    // last case shows that a valid "from" does not change that.
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes;
        const char* message;
    } cases[] = {
        // The target is checked first, also when the source is missing too.
        {{}, "変換先文字コード(to)の指定がありません。"},
        {{{"source", "x"}}, "変換先文字コード(to)の指定がありません。"},
        {{{"to", "utf8"}}, "変換元(source)の指定がありません。"},
        {{{"to", "UTF8"}, {"source", "x"}}, "変換先文字コード(to)の指定が不正です。"},
        {{{"to", "utf-8"}, {"source", "x"}, {"from", "sjis"}}, "変換先文字コード(to)の指定が不正です。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TagFixture f;
        CScriptBlock block("var");
        for (const auto& [key, value] : c.attributes)
            block.setAttribute(key, value);
        block.setAttribute("system", "convert_encoding");
        block.setAttribute("name", "out");
        // The block is run through executeTag, and the refusal is read from the output afterwards.
        // The target variable must stay unwritten in all five cases.
        f.core->executeTag(false, block);
        EXPECT_EQ(f.vars().find("out"), nullptr);
        std::string output = f.takeOutput();
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
}

TEST(VarTag, Base64AndHmacSha1AgreeWithPython)
{
    TagFixture f;
    for (const varcases::TextCase& c : varcases::BASE64) {
        f.var({{"system", "base64_encode"}, {"name", "out"}, {"source", c.source}});
        EXPECT_EQ(f.vars().getString("out"), c.expected);
    }
    // A key of at least 20 bytes signs with 28 characters; a shorter one
    // (RFC 2202's "Jefe" among them) gives the empty text.
    for (const varcases::HmacCase& c : varcases::HMAC) {
        SCOPED_TRACE(c.key.size());
        f.var({{"system", "hmac_sha1_base64"}, {"name", "out"}, {"key", c.key}, {"message", c.message}});
        EXPECT_EQ(f.vars().getString("out"), c.expected);
        // An HMAC-SHA1 signature has 20 bytes. Base64 turns every started group of three bytes
        // into four characters, so seven groups give 28.
        EXPECT_EQ(f.vars().getString("out").size(), c.key.size() < 20 ? 0u : 28u);
    }
}

TEST(VarTag, UrlEncodingRoundTrips)
{
    TagFixture f;
    // The encoder writes a space as %20, uses upper-case digits and leaves "~" alone. Each byte of
    // a UTF-8 character is escaped separately.
    f.var({{"system", "url_encode"}, {"name", "out"}, {"source", "a b&c=\xe3\x81\x82~"}});
    EXPECT_EQ(f.vars().getString("out"), "a%20b%26c%3D%E3%81%82~");
    // The decoder accepts more than the encoder writes: "+" is also a space, and the digits of
    // "%3d" may be lower case.
    f.var({{"system", "url_decode"}, {"name", "back"}, {"source", "a+b%26c%3d%E3%81%82"}});
    EXPECT_EQ(f.vars().getString("back"), "a b&c=\xe3\x81\x82");
}

TEST(VarTag, CharacterReferencesBecomeUtf8)
{
    TagFixture f;
    for (const varcases::TextCase& c : varcases::REFERENCES) {
        SCOPED_TRACE(c.source);
        f.var({{"system", "character_reference_to_utf8"}, {"name", "out"}, {"source", c.source}});
        EXPECT_EQ(f.vars().getString("out"), c.expected);
    }
    // 65601 is 65536 + 65, and 0x10041 is the same number; keeping only the low 16 bits leaves 65,
    // the letter A. Results with a zero byte are built as std::string(1, '\0'), because a plain
    // literal would end at that byte. Named references such as "&amp;" are left as they are.
    struct Case {
        std::string source;
        std::string expected;
    } cases[] = {
        // The byte after the digits goes, whatever it is.
        {"&#66x", "B"},
        {"&#66", "B"},
        {"&#x41", "A"},
        // No digits: the unit 0, and the byte where they would start goes.
        {"&#;z", std::string(1, '\0') + "z"},
        {"&#", std::string(1, '\0')},
        // Reduced to one UTF-16 unit.
        {"&#65601;", "A"},
        {"&#x10041;", "A"},
        // Lone ampersands and other text pass through.
        {"a & b &amp; &", "a & b &amp; &"},
        {"&&#66;", "&B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        f.var({{"system", "character_reference_to_utf8"}, {"name", "out"}, {"source", c.source}});
        EXPECT_EQ(f.vars().getString("out"), c.expected);
    }
    // Halves of a surrogate pair are single units: converted one by one,
    // without reading past them.
    for (const char* source : {"&#xD800;z", "&#xD83D;&#xDE00;z", "&#xDFFF;"}) {
        SCOPED_TRACE(source);
        f.var({{"system", "character_reference_to_utf8"}, {"name", "out"}, {"source", source}});
        std::string out = f.vars().getString("out");
        // The last source has no "z", so for it the conversion only has to return. The check for
        // empty output protects back(), which is undefined on an empty string.
        if (source[std::string(source).size() - 1] == 'z') {
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back(), 'z');
        }
    }
}

} // namespace
