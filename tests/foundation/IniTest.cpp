/*
 * Checks how CIni turns text into sections of keys and values, and how its getters read them back.
 * Most parsing tests go through parsed, which builds a CIni for one charset, and entriesOf, which
 * flattens the result into sorted strings that compare in one step. The charset matters because a
 * lead byte claims the bytes after it, even a blank or a line break that would otherwise be
 * trimmed or end the line. One test changes the engine charset, which is shared by the whole
 * process, and puts it back.
 */
#include "foundation/CIni.h"
#include "foundation/EngineCharset.h"

#include "ini_cases.inc"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// Writes each value as "section|key|value" and a section without values as its bare name, so that
// empty sections are compared too. Keys before any header have an empty section name and start
// with "|".
std::vector<std::string> entriesOf(const CIni& ini)
{
    std::vector<std::string> entries;
    for (const auto& [section, values] : ini.getSections()) {
        if (values.empty())
            entries.push_back(section);
        for (const auto& [key, value] : values)
            entries.push_back(section + "|" + key + "|" + value);
    }
    // The order of the sections and keys is not under test, so both sides are sorted before
    // comparing.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The charset has to be set before parse, which needs it to find the character boundaries.
CIni parsed(std::string_view text, int charset)
{
    CIni ini;
    ini.setCharset(charset);
    ini.parse(text);
    return ini;
}

TEST(Ini, TextsGiveTheirEntriesInEveryCharset)
{
    for (const auto& c : fixtures::CASES) {
        for (int charset : {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF8}) {
            std::vector<std::string> expected(c.expected[charset].begin(), c.expected[charset].end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(entriesOf(parsed(c.input[charset], charset)), expected)
                << c.name << " (charset " << charset << ")";
        }
    }
}

TEST(Ini, TheTextEndsAtItsFirstNulAndNeverBeyond)
{
    // The explicit length of 12 keeps the NUL and the C=3 line in the string; without it the
    // literal would end at the NUL.
    const std::string withNul("A=1\nB=2\0C=3\n", 12);
    EXPECT_EQ(entriesOf(parsed(withNul, CHARSET_UTF8)), (std::vector<std::string>{"|A|1", "|B|2"}));
    // A lead byte right before the end contributes what is there.
    EXPECT_EQ(entriesOf(parsed("K=\x95", CHARSET_SHIFT_JIS)), (std::vector<std::string>{"|K|\x95"}));
    EXPECT_EQ(entriesOf(parsed("K=\xe3\x81", CHARSET_UTF8)), (std::vector<std::string>{"|K|\xe3\x81"}));
    // A header without its closing bracket still opens a section, named by what is there.
    EXPECT_EQ(entriesOf(parsed("[\x95", CHARSET_SHIFT_JIS)), (std::vector<std::string>{"\x95"}));
    // Parsing again starts from nothing.
    CIni ini = parsed("[A]\nK=1\n", CHARSET_UTF8);
    ini.parse("L=2");
    EXPECT_EQ(entriesOf(ini), (std::vector<std::string>{"|L|2"}));
    // A null pointer counts as an empty text, so the entry of the previous parse is gone.
    ini.parse(static_cast<const char*>(nullptr));
    EXPECT_TRUE(ini.getSections().empty());
}

TEST(Ini, GettersAndTheirDefaults)
{
    const CIni ini = parsed("[S]\nnum=12abc\nword=abc\nempty=\nneg= -7\nzero=0\n"
                            "[FONT]\nSIZE=24\nCOLOR_32=1\n",
                            CHARSET_UTF8);
    EXPECT_EQ(ini.getValue("S", "word"), "abc");
    EXPECT_EQ(ini.getValue("S", "none"), "");
    EXPECT_EQ(ini.getValue("none", "word"), "");
    // A key that exists with an empty value gives "" here, not the default.
    EXPECT_EQ(ini.getString("S", "empty", "def"), "");
    EXPECT_EQ(ini.getString("S", "none", "def"), "def");
    EXPECT_EQ(ini.getString("none", "word", "def"), "def");

    EXPECT_EQ(ini.getInt("S", "num", 5), 12);
    // A value without leading digits reads as 0, while an empty or missing one gives the default.
    EXPECT_EQ(ini.getInt("S", "word", 5), 0);
    EXPECT_EQ(ini.getInt("S", "empty", 5), 5);
    EXPECT_EQ(ini.getInt("S", "none", 5), 5);
    EXPECT_EQ(ini.getInt("S", "neg", 5), -7);

    EXPECT_TRUE(ini.getBool("S", "num", false));
    EXPECT_FALSE(ini.getBool("S", "zero", true));
    // getBool follows the same rule: "abc" counts as 0 and so is false, although the default is
    // true.
    EXPECT_FALSE(ini.getBool("S", "word", true));
    EXPECT_TRUE(ini.getBool("S", "empty", true));
    EXPECT_TRUE(ini.getBool("S", "none", true));

    EXPECT_EQ(ini.getFontInt("SIZE"), 24);
    EXPECT_EQ(ini.getFontInt("NONE"), 0);
    EXPECT_TRUE(ini.isFontColor32());
    EXPECT_FALSE(parsed("[FONT]\nCOLOR_32=0\n", CHARSET_UTF8).isFontColor32());
    EXPECT_FALSE(parsed("", CHARSET_UTF8).isFontColor32());
}

TEST(Ini, TrimTakesBlanksTabsAndLineBreaksFromBothEnds)
{
    EXPECT_EQ(CIni::trim(" \t\r\nab c\n\t "), "ab c");
    EXPECT_EQ(CIni::trim(" \t "), "");
    EXPECT_EQ(CIni::trim("\x95\x5c "), "\x95\x5c");
}

TEST(Ini, TheCharsetIsTheEngineCharsetOfTheMoment)
{
    // Later tests in the same process would see a changed charset, so the old one is restored at
    // the end.
    const int before = getEngineCharset();
    setEngineCharset(CHARSET_UTF8);
    EXPECT_EQ(CIni().getCharset(), CHARSET_UTF8);
    setEngineCharset(CHARSET_EUC_JP);
    EXPECT_EQ(CIni().getCharset(), CHARSET_EUC_JP);
    setEngineCharset(before);
}

TEST(Ini, TrimNeverCutsAMultibyteCharacterWhoseTrailIsABlank)
{
    // In " \x95\r\n\t" the tab and LF go, but the CR stays as the trail of 0x95. In UTF-8, 0xE3
    // announces three bytes, so it keeps a CR in third place and loses one in fourth.
    struct Case {
        int charset;
        const char* text;
        const char* trimmed;
    } cases[] = {
        {CHARSET_SHIFT_JIS, "ab\x95\r", "ab\x95\r"},
        {CHARSET_SHIFT_JIS, " \x95\r\n\t", "\x95\r"},
        {CHARSET_SHIFT_JIS, "\x95\x5c\r", "\x95\x5c"},
        {CHARSET_EUC_JP, "\xa4\n ", "\xa4\n"},
        {CHARSET_UTF8, "x\xe3\x81\r ", "x\xe3\x81\r"},
        {CHARSET_UTF8, "x\xe3\x81\x82\r", "x\xe3\x81\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CIni::trim(c.text, c.charset), c.trimmed);
    }
    // A value ending in a lead byte before the line's CR keeps the CR the
    // lead byte took as its trail.
    EXPECT_EQ(entriesOf(parsed("K=A\x95\r\nL=1\r\n", CHARSET_SHIFT_JIS)),
              (std::vector<std::string>{"|K|A\x95\r", "|L|1"}));
}

} // namespace
