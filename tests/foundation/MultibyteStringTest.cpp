/*
 * Checks the string functions that walk text character by character in Shift_JIS, EUC-JP and
 * UTF-8. They rest on one rule: the lead byte announces the length of its character, and the end
 * of the text cuts it short. Searching, splitting, replacing and case mapping therefore act only
 * at character starts, so a trail byte that looks like a backslash or a letter is left alone. Hex
 * and URL conversion work without a charset. The last test runs the functions on buffers with
 * nothing behind the text, to catch reads past the end.
 */
#include "foundation/MultibyteString.h"

#include "multibyte_texts.inc"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace fixtures;
using testing::ElementsAre;

namespace {

// The charset numbers also index the fixture arrays, which hold the same text once per charset.
const int charsets[] = {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF8};

// Makes an owned string of a fixture text, so that it can be joined to a literal with +.
std::string str(std::string_view s)
{
    return std::string(s);
}

TEST(LeadByteRule, LengthAnnouncedByTheLeadByte)
{
    // The rows sit on both sides of each boundary. Shift_JIS leads are 0x81 to 0x9F and 0xE0 to
    // 0xFC. In UTF-8 the number of leading one bits is the length, up to 8 for 0xFF, but a
    // continuation byte such as 0x80 counts as 1. With an unknown charset such as 3 or -1 a byte
    // stands alone.
    struct Row {
        int charset;
        unsigned char lead;
        size_t length;
    };
    const Row rows[] = {
        {CHARSET_SHIFT_JIS, 0x5C, 1}, {CHARSET_SHIFT_JIS, 0x80, 1}, {CHARSET_SHIFT_JIS, 0x81, 2},
        {CHARSET_SHIFT_JIS, 0x9F, 2}, {CHARSET_SHIFT_JIS, 0xA0, 1}, {CHARSET_SHIFT_JIS, 0xDF, 1},
        {CHARSET_SHIFT_JIS, 0xE0, 2}, {CHARSET_SHIFT_JIS, 0xFC, 2}, {CHARSET_SHIFT_JIS, 0xFD, 1},
        {CHARSET_EUC_JP, 0x8E, 2},    {CHARSET_EUC_JP, 0x8F, 1},    {CHARSET_EUC_JP, 0xA0, 1},
        {CHARSET_EUC_JP, 0xA1, 2},    {CHARSET_EUC_JP, 0xF4, 2},    {CHARSET_EUC_JP, 0xF5, 1},
        {CHARSET_UTF8, 0x7F, 1},      {CHARSET_UTF8, 0x80, 1},      {CHARSET_UTF8, 0xBF, 1},
        {CHARSET_UTF8, 0xC0, 2},      {CHARSET_UTF8, 0xDF, 2},      {CHARSET_UTF8, 0xE0, 3},
        {CHARSET_UTF8, 0xEF, 3},      {CHARSET_UTF8, 0xF0, 4},      {CHARSET_UTF8, 0xF7, 4},
        {CHARSET_UTF8, 0xF8, 5},      {CHARSET_UTF8, 0xFC, 6},      {CHARSET_UTF8, 0xFE, 7},
        {CHARSET_UTF8, 0xFF, 8},      {3, 0x81, 1},                 {-1, 0xFF, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(leadByteLength(r.lead, r.charset), r.length) << r.charset << " " << int(r.lead);
}

TEST(LeadByteRule, CharacterLengthStopsAtTheEnd)
{
    std::string_view a = "\xE3\x81\x82";
    EXPECT_EQ(characterLength(a, 0, CHARSET_UTF8), 3u);
    EXPECT_EQ(characterLength(a.substr(0, 2), 0, CHARSET_UTF8), 2u);
    // Starting inside a character, the continuation byte 0x81 is taken as one of its own.
    EXPECT_EQ(characterLength(a, 1, CHARSET_UTF8), 1u);
    EXPECT_EQ(characterLength(a, 3, CHARSET_UTF8), 0u);
    // A position past the end gives 0, just like the end itself.
    EXPECT_EQ(characterLength(a, 7, CHARSET_UTF8), 0u);
    EXPECT_EQ(characterLength(a.data(), a.data() + 1, CHARSET_UTF8), 1u);
    EXPECT_EQ(characterLength(a.data(), a.data(), CHARSET_UTF8), 0u);
}

TEST(MultibyteString, CaseMappingLeavesMultibyteCharactersAlone)
{
    for (int cs : charsets) {
        SCOPED_TRACE(cs);
        EXPECT_EQ(toUpperString(MIXED_LOWER[cs], cs), MIXED_UPPER[cs]);
        EXPECT_EQ(toLowerString(UPPER_SOURCE[cs], cs), UPPER_LOWERED[cs]);
    }
    // The same bytes read in different charsets.
    EXPECT_EQ(toUpperString("\x82" "a", CHARSET_SHIFT_JIS), "\x82" "a");
    // The literal is split because "\x82a" would be read as one hex escape. In Shift_JIS 0x82
    // takes the "a" as its trail; in UTF-8, or with the unknown charset 7, it stands alone and the
    // "a" is mapped.
    EXPECT_EQ(toUpperString("\x82" "a", CHARSET_UTF8), "\x82" "A");
    EXPECT_EQ(toUpperString("\x82" "a", 7), "\x82" "A");
    EXPECT_EQ(toUpperString("a\x82", CHARSET_SHIFT_JIS), "A\x82");
    // Case mapping goes on past a NUL, unlike countCharacters, substringByCharacters and
    // findCharacter, which stop there.
    EXPECT_EQ(toLowerString(std::string_view("A\0B", 3), CHARSET_UTF8), std::string_view("a\0b", 3));
}

TEST(MultibyteString, CountCharacters)
{
    for (int cs : charsets)
        EXPECT_EQ(countCharacters(TWO_JP_THREE_ASCII[cs], cs), 5u) << cs;
    EXPECT_EQ(countCharacters("\xE3\x81\x82", CHARSET_UTF8), 1u);
    // Shift_JIS pairs E3 with 81, and the 82 left over is a cut-off character that still counts,
    // which makes 2.
    EXPECT_EQ(countCharacters("\xE3\x81\x82", CHARSET_SHIFT_JIS), 2u);
    EXPECT_EQ(countCharacters("", CHARSET_UTF8), 0u);
    EXPECT_EQ(countCharacters(std::string_view("ab\0cd", 5), CHARSET_UTF8), 2u);
    EXPECT_EQ(countCharacters(str(HYO[0]) + "\x95", CHARSET_SHIFT_JIS), 2u);
}

TEST(MultibyteString, SubstringByCharacters)
{
    for (int cs : charsets) {
        SCOPED_TRACE(cs);
        std::string_view text = THREE_JP[cs];
        EXPECT_EQ(substringByCharacters(text, 1, 1, cs), SO[cs]);
        EXPECT_EQ(substringByCharacters(text, 0, 2, cs), HYO_SO[cs]);
        EXPECT_EQ(substringByCharacters(text, 0, 10, cs), text);
        EXPECT_EQ(substringByCharacters(text, 5, 1, cs), "");
        EXPECT_EQ(substringByCharacters(text, 3, 1, cs), "");
        // A negative start is moved to 0 without shortening the count, so two characters come
        // back. A negative count gives nothing.
        EXPECT_EQ(substringByCharacters(text, -2, 2, cs), HYO_SO[cs]);
        EXPECT_EQ(substringByCharacters(text, 1, -1, cs), "");
    }
    EXPECT_EQ(substringByCharacters(std::string_view("ab\0cd", 5), 1, 5, CHARSET_UTF8), "b");
    EXPECT_EQ(substringByCharacters("a\xE3\x81", 1, 1, CHARSET_UTF8), "\xE3\x81");
}

TEST(MultibyteString, ReplaceAllOnlyAtCharacterStarts)
{
    for (int cs : charsets) {
        SCOPED_TRACE(cs);
        // In Shift_JIS the backslash byte 0x5C can also be a trail byte, and a plain byte search
        // would tear such a character apart.
        EXPECT_EQ(replaceAll(HYO_BACKSLASH[cs], "\\", "/", cs), HYO_SLASH[cs]);
    }
    // Inserted text is not searched again, or "a" replaced by "aa" would never finish; "aa" gives
    // "aaaa". An empty search text changes nothing.
    struct Row {
        int charset;
        std::string_view text, search, replacement, result;
    };
    const Row rows[] = {
        // The second and third bytes of あ (E3 81 82) do not match.
        {CHARSET_UTF8, "\xE3\x81\x82\x82", "\x82", "!", "\xE3\x81\x82!"},
        {CHARSET_UTF8, "\xE3\x81\x82\x81\x82", "\x81\x82", "!", "\xE3\x81\x82!"},
        {CHARSET_EUC_JP, "\xA4\xA2\xA2", "\xA2", "!", "\xA4\xA2!"},
        {CHARSET_UTF8, "abcabc", "abc", "x", "xx"},
        {CHARSET_UTF8, "aa", "a", "aa", "aaaa"},
        {CHARSET_UTF8, "abc", "", "x", "abc"},
        {CHARSET_UTF8, "", "a", "x", ""},
        {CHARSET_UTF8, "abc", "abcd", "x", "abc"},
        {CHARSET_UTF8, "a,b,", ",", "\\,", "a\\,b\\,"},
        // What is inserted belongs to the text that is walked: a Shift_JIS
        // lead byte put in front of "\" makes it a trail byte.
        {CHARSET_SHIFT_JIS, "\\\\", "\\", "\x95", "\x95\\"},
        {CHARSET_UTF8, "\\\\", "\\", "\x95", "\x95\x95"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(replaceAll(r.text, r.search, r.replacement, r.charset), r.result) << r.text;
}

// Starts from an empty vector for each call, because splitting appends to its output.
std::vector<std::string> split(std::string_view text, std::string_view delimiter, std::string_view escapes,
                               int charset)
{
    std::vector<std::string> out;
    splitStringWithEscapes(text, delimiter, escapes, out, charset);
    return out;
}

TEST(MultibyteString, SplitString)
{
    // The entry already there has to survive, since the pieces are added behind it.
    std::vector<std::string> out{"kept"};
    splitString("a,,b", ",", out, CHARSET_UTF8);
    EXPECT_THAT(out, ElementsAre("kept", "a", "", "b"));

    // An escape is dropped and the character after it is kept as text. In a\\,b the first
    // backslash escapes the second, so the comma is free to split and the pieces are "a\" and "b".
    // A newline delimiter is the exception: it splits even after an escape. An empty text gives
    // one empty piece, and a delimiter at the end adds an empty last piece.
    struct Row {
        std::string_view text, delimiter, escapes;
        std::vector<std::string> pieces;
    };
    const Row rows[] = {
        {"a\\,b", ",", "\\", {"a,b"}},
        {"", ",", "", {""}},
        {",", ",", "", {"", ""}},
        {"a<>b<>", "<>", "", {"a", "b", ""}},
        {"a\\\\,b", ",", "\\", {"a\\", "b"}},
        {"a\\\nb", "\n", "\\", {"a", "b"}},
        {"a^b\\c", "\\", "^", {"ab", "c"}},
        // An empty delimiter never matches.
        {"a,b", "", "", {"a,b"}},
        {"a,b", "", "\\", {"a,b"}},
        // A delimiter cut off by the end still splits, and the walk ends.
        {"ab,", ",;", "", {"ab", ""}},
        {"ab,;c,", ",;", "", {"ab", "c", ""}},
        // An escape as the last byte is dropped.
        {"ab\\", ",", "\\", {"ab"}},
        {"a,\\", ",", "\\", {"a", ""}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(split(r.text, r.delimiter, r.escapes, CHARSET_UTF8), r.pieces) << r.text;
}

TEST(MultibyteString, SplitNeverCutsACharacter)
{
    for (int cs : charsets) {
        SCOPED_TRACE(cs);
        EXPECT_THAT(split(HYO_BACKSLASH_SO[cs], "\\", "", cs), ElementsAre(str(HYO[cs]), str(SO[cs])));
        EXPECT_THAT(split(HYO_ESCAPED_COMMA_SO_A[cs], ",", "\\", cs), ElementsAre(str(HYO_COMMA_SO[cs]), "a"));
        // The escape takes the whole character after it, trail byte included.
        EXPECT_THAT(split(ESCAPED_HYO_COMMA[cs], ",", "\\", cs), ElementsAre(str(HYO[cs]), ""));
        // "@" and "[" are possible Shift_JIS trail bytes as well, so the escape and the delimiter
        // must both be looked for at character starts only.
        EXPECT_THAT(split(SPACE_AT[cs], "[", "@", cs), ElementsAre(str(SPACE_DASH[cs]), ""));
    }
}

TEST(MultibyteString, FindCharacter)
{
    for (int cs : charsets) {
        SCOPED_TRACE(cs);
        // The result is an offset in bytes, not characters, and the text in front of the match
        // goes to before. When nothing matches, the result is the size and before receives the
        // whole text.
        std::string text = str(HYO_SO[cs]) + "[a";
        std::string before = "x";
        EXPECT_EQ(findCharacter(text, '[', &before, cs), HYO_SO[cs].size());
        EXPECT_EQ(before, HYO_SO[cs]);
        EXPECT_EQ(findCharacter(text, '\\', &before, cs), text.size());
        EXPECT_EQ(before, text);
        EXPECT_EQ(findCharacter(SPACE_AT[cs], '@', cs), SPACE[cs].size());
    }
    std::string before;
    // The "c" lies behind the NUL and is not found, so the result is the NUL's offset, 2.
    EXPECT_EQ(findCharacter(std::string_view("ab\0c", 4), 'c', &before, CHARSET_UTF8), 2u);
    EXPECT_EQ(before, "ab");
    EXPECT_EQ(findCharacter("", 'c', &before, CHARSET_UTF8), 0u);
    EXPECT_EQ(before, "");
}

TEST(MultibyteString, ToHexString)
{
    // The first flag adds the prefix and the second picks capital digits; the "x" of the prefix
    // stays small either way.
    EXPECT_EQ(toHexString(255, true, true), "0xFF");
    EXPECT_EQ(toHexString(255, true, false), "0xff");
    EXPECT_EQ(toHexString(255, false, true), "FF");
    EXPECT_EQ(toHexString(static_cast<uint32_t>(-1), false, false), "ffffffff");
    EXPECT_EQ(toHexString(0x80000000u, false, true), "80000000");
    // Digits are not padded, but zero still gets one.
    EXPECT_EQ(toHexString(0, true, true), "0x0");
}

TEST(MultibyteString, UrlEncode)
{
    // A space becomes %20, never "+", although urlDecode reads "+" as a space.
    EXPECT_EQ(urlEncode(" "), "%20");
    EXPECT_EQ(urlEncode("\xE3"), "%E3");
    EXPECT_EQ(urlEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(urlEncode("a+b&c=/%"), "a%2Bb%26c%3D%2F%25");
    // The explicit length lets the NUL through, and it is encoded like other bytes.
    EXPECT_EQ(urlEncode(std::string_view("\0\xFF", 2)), "%00%FF");
    EXPECT_EQ(urlEncode(""), "");
}

TEST(MultibyteString, UrlDecode)
{
    // One hex digit is enough for an escape: "%4" gives 0x04, and in "%4z" the "z" is used up with
    // it. In "%%41" the first "%" has no digit behind it and stays, then %41 gives "A".
    struct Row {
        std::string_view text, decoded;
    };
    const Row rows[] = {
        {"a+b", "a b"},
        {"%41", "A"},
        {"%e3%81%82", "\xE3\x81\x82"},
        {"%4", "\x04"},
        {"%4z", "\x04"},
        {"x%4", "x\x04"},
        {"%%41", "%A"},
        {"%00", std::string_view("\0", 1)},
        // A "%" without a digit after it stays.
        {"%", "%"},
        {"%zz", "%zz"},
        {"%+1", "% 1"},
        {"100%", "100%"},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(urlDecode(r.text), r.decoded) << r.text;
}

TEST(MultibyteString, NeverReadPastTheEnd)
{
    // Buffers of exactly the text's size, ending in a lead byte or a cut-off
    // escape, so that the address sanitizer sees any read beyond.
    const std::string_view endings[] = {"\x82", "\xE3", "\xE3\x81", "\xFF", "\xA4", "\\", "%", "%4", ",", "<"};
    // The text is UTF-8, but each charset reads it with its own boundaries. In Shift_JIS, for
    // example, 0x82 takes the comma as its trail, so the ending is reached in different states.
    for (int cs : charsets) {
        for (std::string_view ending : endings) {
            std::string text = "a\xE3\x81\x82,";
            text += ending;
            // A std::string keeps a NUL behind its text, which would hide a read of one byte too
            // far; the vector has none.
            std::vector<char> buffer(text.begin(), text.end());
            std::string_view exact(buffer.data(), buffer.size());
            toUpperString(exact, cs);
            toLowerString(exact, cs);
            countCharacters(exact, cs);
            substringByCharacters(exact, 1, 100, cs);
            // Searching for the last byte makes the comparison run right up to the end. The
            // results of these calls are dropped, since only their reads matter.
            replaceAll(exact, exact.substr(exact.size() - 1), "xy", cs);
            std::vector<std::string> out;
            splitStringWithEscapes(exact, "<>", "\\", out, cs);
            std::string before;
            findCharacter(exact, '#', &before, cs);
            // No "#" occurs, so the walk covers the whole text, and before must equal it with no
            // byte lost or added at the cut-off end.
            EXPECT_EQ(before, text);
            urlDecode(exact);
            urlEncode(exact);
        }
    }
}

} // namespace
