// The conversion engines, the whole-text conversions, translateEncoding and
// the encoding detector.

#include "foundation/encoding/BabelTables.h"
#include "foundation/Encoding.h"
#include "foundation/encoding/WORD_to_unicode_engine.h"
#include "foundation/encoding/ansi_to_unicode_engine.h"
#include "foundation/encoding/cross_WORD_to_unicode_engine.h"
#include "foundation/encoding/euc_to_jis_engine.h"
#include "foundation/encoding/euc_to_sjis_engine.h"
#include "foundation/encoding/euc_to_unicode_engine.h"
#include "foundation/encoding/jis_to_euc_engine.h"
#include "foundation/encoding/jis_to_iso2022jp_engine.h"
#include "foundation/encoding/jis_to_sjis_engine.h"
#include "foundation/encoding/sjis_cp932_to_unicode_engine.h"
#include "foundation/encoding/sjis_to_euc_engine.h"
#include "foundation/encoding/sjis_to_jis_engine.h"
#include "foundation/encoding/unicode_to_WORD_engine.h"
#include "foundation/encoding/unicode_to_ansi_engine.h"
#include "foundation/encoding/unicode_to_cross_WORD_engine.h"
#include "foundation/encoding/unicode_to_euc_engine.h"
#include "foundation/encoding/unicode_to_sjis_cp932_engine.h"
#include "foundation/encoding/unicode_to_utf8_engine.h"
#include "foundation/encoding/utf8_to_unicode_engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::babel;

namespace {

// "82 A0 41" -> the bytes.
std::string bytes(const char* hex)
{
    std::string out;
    unsigned v;
    int used;
    while (std::sscanf(hex, " %2x%n", &v, &used) == 1) {
        out.push_back(char(v));
        hex += used;
    }
    return out;
}

std::string hex(std::string_view text)
{
    std::string out;
    char buf[4];
    for (unsigned char c : text) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", c);
        out += buf;
    }
    return out;
}

std::string hex(std::u16string_view text)
{
    std::string out;
    char buf[6];
    for (char16_t u : text) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%04X" : " %04X", unsigned(u));
        out += buf;
    }
    return out;
}

std::string utf8(std::u8string_view text)
{
    return std::string(text.begin(), text.end());
}

// Japanese text with kana, kanji, full-width and half-width forms, NEC and
// IBM extension characters, line ends and ASCII.
const std::string sampleUtf8 = utf8(u8"吾輩は猫である。名前はまだ無い。\r\n"
                                    u8"ｶﾞｷﾞｸﾞ ﾊﾟﾋﾟ ｱｲｳ、「テスト」①②Ⅲ髙﨑～￢∵ＡＢＣ１２３\n"
                                    u8"ASCII text; 0x5C=\\ tilde=~\n");

// Bytes of every value in an order that runs through the lead and trail
// classes of all encodings.
std::string noise(size_t length)
{
    std::string out;
    uint32_t x = 12345;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        uint8_t b = uint8_t(x >> 16);
        // Favour the bytes that begin and end sequences.
        if (i % 5 == 0)
            b = "\x1b\x0e\x0f\x8e\x8f\xe3\xf0\x81\x24\x28\x42\x49\x5e"[x % 13];
        out.push_back(char(b));
    }
    return out;
}

template <class Engine>
std::basic_string<typename Engine::to_unit> wholeText(const std::basic_string<typename Engine::from_unit>& text)
{
    Engine engine;
    return engine.translateAll(text);
}

// Feeding an engine in pieces of `step` units gives what feeding it the
// whole text gives.
template <class Engine>
void expectPiecewiseSame(const std::basic_string<typename Engine::from_unit>& text, const char* what)
{
    auto expected = wholeText<Engine>(text);
    for (size_t step : {size_t(1), size_t(2), size_t(3), size_t(7)}) {
        Engine engine;
        for (size_t i = 0; i < text.size(); i += step) {
            engine.put(std::basic_string_view<typename Engine::from_unit>(text).substr(i, step));
            engine.translate();
        }
        engine.flush();
        EXPECT_EQ(engine.takeOutput(), expected) << what << " in pieces of " << step;
    }
}

std::u16string sampleWide()
{
    return utf8ToUnicode(sampleUtf8) + u"\xD800\xDC00\xDBFF\xDFFF\xD800x\xDC00\xE000\xFFFF" + u"\xD800";
}

// Controls are written in ASCII mode: the two-byte set is left before them
// and designated again after them, on every path into ISO-2022-JP.
TEST(Iso2022jp, ControlBytesAreWrittenAfterReturningToAscii)
{
    const std::string expected = "1B 24 42 24 22 1B 28 42 0A 1B 24 42 24 22 1B 28 42 0D 0A 09 1B 24 42 24 22 1B 28 42";
    EXPECT_EQ(hex(jisToIso2022jp(bytes("1B 24 42 24 22 0A 24 22 0D 0A 09 24 22 1B 28 42"))), expected);
    const std::string text = utf8(u8"あ\nあ\r\n\tあ");
    EXPECT_EQ(hex(translateBetweenEncodings(ENCODING_UTF8, ENCODING_ISO2022JP, text)), expected);
    EXPECT_EQ(hex(translateBetweenEncodings(ENCODING_SJIS, ENCODING_ISO2022JP, bytes("82 A0 0A 82 A0 0D 0A 09 82 A0"))),
              expected);
    EXPECT_EQ(hex(translateBetweenEncodings(ENCODING_EUC, ENCODING_ISO2022JP, bytes("A4 A2 0A A4 A2 0D 0A 09 A4 A2"))),
              expected);
    // Half-width katakana become full-width in the two-byte set the same way.
    EXPECT_EQ(hex(jisToIso2022jp(bytes("1B 28 49 31 0A 31 1B 28 42"))), "1B 24 42 25 22 1B 28 42 0A 1B 24 42 25 22 1B 28 42");
    // In ASCII mode nothing is added.
    EXPECT_EQ(hex(jisToIso2022jp(bytes("41 0A 42"))), "41 0A 42");
}

// The IBM-row codes that have no character take both bytes of their pair
// and give one "?"; the character after them comes out whole.
TEST(IbmRows, ACodeWithoutACharacterIsOneQuestionMark)
{
    for (const char* code : {"FC EF", "FC F0", "FC FB"}) {
        SCOPED_TRACE(code);
        std::string euc = bytes(code);
        std::string jis = std::string(1, char(euc[0] & 0x7F)) + char(euc[1] & 0x7F);
        EXPECT_EQ(hex(eucToSjis(euc + bytes("A4 A2 41"))), "3F 82 A0 41");
        EXPECT_EQ(hex(jisToSjis(bytes("1B 24 42") + jis + bytes("24 22 1B 28 42 41"))), "3F 82 A0 41");
    }
    // Codes of the same rows that have a character still convert.
    EXPECT_EQ(hex(eucToSjis(bytes("FC EE A4 A2"))), "FC 4B 82 A0");
    EXPECT_EQ(hex(jisToSjis(bytes("1B 24 42 7C 6E 24 22 1B 28 42"))), "FC 4B 82 A0");
}

} // namespace

TEST(EncodingEngines, PiecewiseFeedingGivesTheWholeTextResult)
{
    const std::string sjis = utf8ToSjis(sampleUtf8);
    const std::string euc = unicodeToEuc(utf8ToUnicode(sampleUtf8) + u"丂"); // with JIS X 0212
    const std::string jis = eucToJis(euc) + bytes("0E 36 5E 4A 5F 31 0F 1B 24 28 44 30 21 1B 28 49 36 5E 36");
    const std::string bad = noise(3000) + bytes("82 E3 81 8F A2 1B 24");
    const std::u16string wide = sampleWide();
    std::u16string noiseUnits;
    for (size_t i = 0; i + 1 < bad.size(); i += 2)
        noiseUnits.push_back(char16_t(uint8_t(bad[i]) << 8 | uint8_t(bad[i + 1])));

    for (const std::string* text : {&sjis, &euc, &jis, &sampleUtf8, &bad}) {
        expectPiecewiseSame<sjis_cp932_to_unicode_engine>(*text, "Shift_JIS to UTF-16");
        expectPiecewiseSame<euc_to_unicode_engine>(*text, "EUC-JP to UTF-16");
        expectPiecewiseSame<utf8_to_unicode_engine>(*text, "UTF-8 to UTF-16");
        expectPiecewiseSame<ansi_to_unicode_engine>(*text, "ANSI to UTF-16");
        expectPiecewiseSame<WORD_to_unicode_engine>(*text, "UTF-16LE to UTF-16");
        expectPiecewiseSame<cross_WORD_to_unicode_engine>(*text, "UTF-16BE to UTF-16");
        expectPiecewiseSame<sjis_to_euc_engine>(*text, "Shift_JIS to EUC-JP");
        expectPiecewiseSame<euc_to_sjis_engine>(*text, "EUC-JP to Shift_JIS");
        expectPiecewiseSame<sjis_to_jis_engine>(*text, "Shift_JIS to JIS");
        expectPiecewiseSame<euc_to_jis_engine>(*text, "EUC-JP to JIS");
        expectPiecewiseSame<jis_to_sjis_engine>(*text, "JIS to Shift_JIS");
        expectPiecewiseSame<jis_to_euc_engine>(*text, "JIS to EUC-JP");
        expectPiecewiseSame<jis_to_iso2022jp_engine>(*text, "JIS to ISO-2022-JP");
    }
    const std::u16string wideNoise = noiseUnits;
    for (const std::u16string* text : {&wide, &wideNoise}) {
        expectPiecewiseSame<unicode_to_sjis_cp932_engine>(*text, "UTF-16 to Shift_JIS");
        expectPiecewiseSame<unicode_to_euc_engine>(*text, "UTF-16 to EUC-JP");
        expectPiecewiseSame<unicode_to_utf8_engine>(*text, "UTF-16 to UTF-8");
        expectPiecewiseSame<unicode_to_ansi_engine>(*text, "UTF-16 to ANSI");
        expectPiecewiseSame<unicode_to_WORD_engine>(*text, "UTF-16 to UTF-16LE");
        expectPiecewiseSame<unicode_to_cross_WORD_engine>(*text, "UTF-16 to UTF-16BE");
    }
}

TEST(EncodingEngines, ProtocolKeepsPendingInputAndModes)
{
    // A lead byte waits in the input until its trail byte comes.
    sjis_cp932_to_unicode_engine sjis;
    sjis.put("A\x82");
    sjis.translate();
    EXPECT_EQ(sjis.output(), u"A");
    EXPECT_EQ(sjis.input(), "\x82");
    sjis.put("\xA0");
    sjis.translate();
    EXPECT_EQ(sjis.output(), u"Aあ");
    EXPECT_TRUE(sjis.input().empty());

    // A JIS reader keeps its mode across translate calls, until clear.
    jis_to_sjis_engine jis;
    jis.put("\x1b$B");
    jis.translate();
    jis.put("$\"");
    jis.translate();
    EXPECT_EQ(hex(jis.output()), "82 A0");
    jis.clear();
    EXPECT_TRUE(jis.output().empty());
    jis.put("$\"");
    jis.flush();
    EXPECT_EQ(jis.takeOutput(), "$\"");

    // A JIS writer returns to ASCII at flush and starts over after clear.
    sjis_to_jis_engine writer;
    writer.put("\x82\xA0");
    writer.translate();
    EXPECT_EQ(writer.output(), "\x1b$B$\"");
    writer.flush();
    EXPECT_EQ(writer.takeOutput(), "\x1b$B$\"\x1b(B");
    writer.put("\x82\xA0");
    writer.clear();
    writer.put("A");
    writer.flush();
    EXPECT_EQ(writer.takeOutput(), "A");

    // What is still pending at flush becomes the replacement, after the
    // return to ASCII.
    writer.put("\x88\x9F\x88");
    writer.flush();
    EXPECT_EQ(writer.takeOutput(), "\x1b$B0!\x1b(B?");
}

TEST(EncodingEngines, LongTextsCrossTheOutputChunks)
{
    std::string sjis;
    for (int i = 0; i < 3000; ++i)
        sjis += "\x82\xA0" "A";
    std::u16string wide = sjisToUnicode(sjis);
    ASSERT_EQ(wide.size(), 6000u);
    EXPECT_EQ(unicodeToSjis(wide), sjis);
    EXPECT_EQ(utf8ToSjis(sjisToUtf8(sjis)), sjis);
    EXPECT_EQ(jisToSjis(sjisToJis(sjis)), sjis);
    EXPECT_EQ(eucToSjis(sjisToEuc(sjis)), sjis);
}

TEST(EncodingEngines, KnownCharacters)
{
    // あ in every encoding.
    EXPECT_EQ(sjisToUnicode(bytes("82 A0")), u"あ");
    EXPECT_EQ(hex(sjisToEuc(bytes("82 A0"))), "A4 A2");
    EXPECT_EQ(sjisToJis(bytes("82 A0")), "\x1b$B$\"\x1b(B");
    // The full-width reverse solidus keeps its code both ways; ASCII 0x5C
    // stays a backslash.
    EXPECT_EQ(sjisToUnicode(bytes("81 5F")), u"\uFF3C");
    EXPECT_EQ(hex(unicodeToSjis(u"\uFF3C")), "81 5F");
    EXPECT_EQ(unicodeToSjis(u"\\"), "\\");
    // Small roman numeral one: the NEC-selected code, never the IBM one.
    EXPECT_EQ(hex(unicodeToSjis(u"\u2170")), "EE EF");
    EXPECT_EQ(sjisToUnicode(bytes("FA 40")), u"\u2170");
    // The wave dash maps onto the CP932 code, which reads back as U+FF5E.
    EXPECT_EQ(hex(unicodeToSjis(u"\u301C")), "81 60");
    EXPECT_EQ(sjisToUnicode(bytes("81 60")), u"\uFF5E");
    // The other six additions of the Shift_JIS encoder.
    EXPECT_EQ(hex(unicodeToSjis(u"\u00A2\u00A3\u00AC\u2014\u2016\u2212")), "81 91 81 92 81 CA 81 5C 81 61 81 7C");
    // Private-use units disappear; a surrogate pair is one UTF-8 sequence.
    EXPECT_EQ(unicodeToSjis(u"a\uE000b"), "ab");
    EXPECT_EQ(unicodeToEuc(u"a\uE000b"), "ab");
    EXPECT_EQ(hex(unicodeToUtf8(u"\u4E00\xD800\xDC00")), "E4 B8 80 F0 90 80 80");
    // JIS X 0212 in EUC-JP, and its tilde.
    EXPECT_EQ(hex(unicodeToEuc(u"丂")), "8F B0 A1");
    EXPECT_EQ(eucToUnicode(bytes("8F A2 B7")), u"~");
    // IBM extensions go to EUC-JP through their NEC-selected positions and
    // come back as IBM codes.
    EXPECT_EQ(hex(sjisToEuc(bytes("FA 40"))), "FC F1");
    EXPECT_EQ(hex(eucToSjis(bytes("FC F1"))), "FA 40");
    EXPECT_EQ(hex(sjisToJis(bytes("FA 40"))), "1B 24 42 7C 71 1B 28 42");
    EXPECT_EQ(hex(jisToSjis(bytes("1B 24 42 7C 71 1B 28 42"))), "FA 40");
    // Half-width katakana.
    EXPECT_EQ(hex(sjisToEuc("\xB1")), "8E B1");
    EXPECT_EQ(eucToSjis(bytes("8E B1")), "\xB1");
    EXPECT_EQ(sjisToJis("\xB1"), "\x1b(I1\x1b(B");
}

// Ill-formed input: each broken part becomes "?" and consumes only its own
// bytes, so what follows it is read normally.
TEST(EncodingEngines, MalformedInputTable)
{
    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> convert;
        const char* input;
        const char* expected; // hex
    };
    auto wide = [](std::u16string (*f)(std::string_view)) {
        return [f](const std::string& s) { return hex(f(s)); };
    };
    auto narrow = [](std::string (*f)(std::string_view)) {
        return [f](const std::string& s) { return hex(f(s)); };
    };
    auto fromWide = [](std::string (*f)(std::u16string_view)) {
        return [f](const std::string& s) { return hex(f(utf16beToUnicode(s))); };
    };
    const Case cases[] = {
        // UTF-8
        {"truncated lead before ASCII", wide(utf8ToUnicode), "E3 81 41", "003F 0041"},
        {"two-byte lead before ASCII", wide(utf8ToUnicode), "C3 41", "003F 0041"},
        {"lead at the end", wide(utf8ToUnicode), "41 E3 81", "0041 003F"},
        {"overlong slash", wide(utf8ToUnicode), "C0 AF", "003F 003F"},
        {"overlong three-byte", wide(utf8ToUnicode), "E0 80 AF", "003F 003F 003F"},
        {"encoded surrogate", wide(utf8ToUnicode), "ED A0 80", "003F 003F 003F"},
        {"above U+10FFFF", wide(utf8ToUnicode), "F4 90 80 80", "003F 003F 003F 003F"},
        {"five-byte form", wide(utf8ToUnicode), "F8 88 80 80 80", "003F 003F 003F 003F 003F"},
        {"lone continuation", wide(utf8ToUnicode), "80 41", "003F 0041"},
        {"broken after two bytes", wide(utf8ToUnicode), "F0 9F 98 41", "003F 0041"},
        {"largest code point", wide(utf8ToUnicode), "F4 8F BF BF", "DBFF DFFF"},
        {"BOM is a character", wide(utf8ToUnicode), "EF BB BF 41", "FEFF 0041"},
        // UTF-16 to UTF-8
        {"unpaired high surrogate", fromWide(unicodeToUtf8), "D8 00 00 61", "3F 61"},
        {"unpaired low surrogate", fromWide(unicodeToUtf8), "DC 00 D8 00 DC 00", "3F F0 90 80 80"},
        {"high surrogate at the end", fromWide(unicodeToUtf8), "00 61 D8 00", "61 3F"},
        // Shift_JIS
        {"lead before a space", wide(sjisToUnicode), "82 20", "003F 0020"},
        {"lead before 0x7F", wide(sjisToUnicode), "82 7F", "003F 007F"},
        {"lead at the end", wide(sjisToUnicode), "41 82", "0041 003F"},
        {"user-defined code", wide(sjisToUnicode), "F0 40", "003F"},
        {"unassigned code", wide(sjisToUnicode), "85 40", "003F"},
        {"user-defined to EUC-JP", narrow(sjisToEuc), "F0 40 F9 FC 41", "3F 3F 41"},
        {"user-defined to JIS", narrow(sjisToJis), "88 9F F0 40", "1B 24 42 30 21 1B 28 42 3F"},
        {"IBM code without character to EUC-JP", narrow(sjisToEuc), "FC 4C", "3F 4C"},
        // EUC-JP
        {"lead before ASCII", wide(eucToUnicode), "A4 41", "003F 0041"},
        {"lead before 0xA0", wide(eucToUnicode), "A4 A0 A2", "003F 00A0 003F"},
        {"0x8E before a non-katakana byte", wide(eucToUnicode), "8E E0 A2", "003F 71FF"},
        {"0x8F before ASCII", wide(eucToUnicode), "8F 41", "003F 0041"},
        {"0x8F with one trail byte", wide(eucToUnicode), "8F A2 41", "003F 003F 0041"},
        {"0x8F at the end", wide(eucToUnicode), "41 8F A2", "0041 003F 003F"},
        {"unassigned JIS X 0212", wide(eucToUnicode), "8F A1 A1", "003F"},
        {"lead before ASCII to Shift_JIS", narrow(eucToSjis), "A4 41 A4 A2", "3F 41 82 A0"},
        {"0x8E before ASCII to Shift_JIS", narrow(eucToSjis), "8E 41", "3F 41"},
        {"0x8F with one trail to Shift_JIS", narrow(eucToSjis), "8F A2 41", "3F 3F 41"},
        {"JIS X 0212 to Shift_JIS", narrow(eucToSjis), "8F B0 A1 41", "3F 41"},
        {"lead before ASCII to JIS", narrow(eucToJis), "A4 41", "3F 41"},
        {"0x8F before ASCII to JIS", narrow(eucToJis), "8F 41 41", "3F 41 41"},
        // JIS
        {"line end inside a kanji pair", narrow(jisToSjis), "1B 24 42 24 0A 24 22 1B 28 42", "3F 0A 82 A0"},
        {"controls in JIS X 0208 mode", narrow(jisToEuc), "1B 24 42 24 22 0D 0A 09 24 22 1B 28 42",
         "A4 A2 0D 0A 09 A4 A2"},
        {"controls in katakana mode", narrow(jisToSjis), "0E 31 0A 31 0F", "B1 0A B1"},
        {"high byte in JIS X 0208 mode", narrow(jisToSjis), "1B 24 42 A4 A2 24 22 1B 28 42", "3F 3F 82 A0"},
        {"pair broken by ESC", narrow(jisToEuc), "1B 24 42 24 1B 28 42 41", "3F 41"},
        {"JIS X 0212 pair broken", narrow(jisToEuc), "1B 24 28 44 30 0A 30 21 1B 28 42", "3F 0A 8F B0 A1"},
        {"line end inside a pair to ISO-2022-JP", narrow(jisToIso2022jp), "1B 24 42 24 0A 24 22 1B 28 42",
         "3F 0A 1B 24 42 24 22 1B 28 42"},
        // UTF-16 byte pairs
        {"odd UTF-16LE byte", wide(utf16leToUnicode), "42 30 44", "3042 003F"},
        {"odd UTF-16BE byte", wide(utf16beToUnicode), "30 42 30", "3042 003F"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.convert(bytes(c.input)), c.expected) << c.what << ": " << c.input;
}

TEST(EncodingEngines, JisEscapesAndModes)
{
    // Every mode of the readers.
    EXPECT_EQ(hex(jisToEuc(bytes("1B 24 42 30 21 1B 28 49 31 1B 24 28 44 30 21 1B 28 42 41"))),
              "B0 A1 8E B1 8F B0 A1 41");
    EXPECT_EQ(hex(jisToSjis(bytes("1B 24 42 30 21 1B 28 49 31 1B 24 28 44 30 21 30 21 1B 28 42 41"))),
              "88 9F B1 3F 3F 41");
    // SO and SI shift katakana in and out.
    EXPECT_EQ(hex(jisToSjis(bytes("41 0E 31 32 0F 41"))), "41 B1 B2 41");
    EXPECT_EQ(hex(jisToEuc(bytes("0E 31 32 0F"))), "8E B1 8E B2");
    // ESC "(J" reads as ASCII; an unknown escape consumes itself and two
    // bytes and keeps the mode.
    EXPECT_EQ(jisToSjis(bytes("1B 24 42 24 22 1B 28 4A 5C")), "\x82\xA0\\");
    EXPECT_EQ(hex(jisToSjis(bytes("1B 24 42 1B 24 40 24 22 1B 28 42"))), "82 A0");
    EXPECT_EQ(jisToEuc(bytes("1B 2A 5A 41")), "A");
    // An escape cut off by the end of the text becomes one "?" per byte.
    EXPECT_EQ(jisToSjis(bytes("41 1B 24")), "A??");
    EXPECT_EQ(jisToEuc(bytes("1B 24 28")), "???");
    // Writers switch modes only when needed and end in ASCII.
    EXPECT_EQ(sjisToJis(bytes("88 9F 88 A0 B1 B2 41 88 9F")),
              "\x1b$B0!0\"\x1b(I12\x1b(BA\x1b$B0!\x1b(B");
    EXPECT_EQ(eucToJis(bytes("8F B0 A1 0A")), "\x1b$(D0!\x1b(B\n");
    // Shift_JIS text that ends in a kanji ends in ESC "(B".
    std::string jis = sjisToJis(utf8ToSjis(utf8(u8"日本")));
    EXPECT_EQ(jis.substr(jis.size() - 3), "\x1b(B");
    // A pair at the very end of a JIS X 0212 text waits for more.
    EXPECT_EQ(jisToEuc(bytes("1B 24 28 44 30 21")), "??");
}

TEST(EncodingEngines, HalfWidthKatakanaToIso2022Jp)
{
    initBabelTables();
    // KA + voiced mark is GA; A + voiced mark stays two characters.
    EXPECT_EQ(hex(jisToIso2022jp(bytes("1B 28 49 36 5E 1B 28 42"))), "1B 24 42 25 2C 1B 28 42");
    EXPECT_EQ(hex(jisToIso2022jp(bytes("1B 28 49 31 5E 1B 28 42"))), "1B 24 42 25 22 21 2B 1B 28 42");
    // HA + semi-voiced mark is PA; U + voiced mark is VU.
    EXPECT_EQ(hex(jisToIso2022jp(bytes("0E 4A 5F 33 5E 0F"))), "1B 24 42 25 51 25 74 1B 28 42");
    // A katakana with a voiced form at the very end still converts.
    EXPECT_EQ(hex(jisToIso2022jp(bytes("41 0E 36"))), "41 1B 24 42 25 2B 1B 28 42");
    // Kanji pass through; JIS X 0212 and bytes outside the katakana range
    // become "?" in ASCII.
    EXPECT_EQ(hex(jisToIso2022jp(bytes("1B 24 42 30 21 1B 28 49 60 1B 24 28 44 30 21 1B 28 42 41"))),
              "1B 24 42 30 21 1B 28 42 3F 3F 41");
    // Every half-width katakana has a full-width form.
    std::string all;
    for (int b = 0xA1; b <= 0xDF; ++b)
        all.push_back(char(b));
    std::u16string back = jisToUnicode(translateEncoding(all, ENCODING_SJIS, ENCODING_ISO2022JP));
    EXPECT_EQ(back.size(), all.size());
    for (char16_t u : back)
        EXPECT_TRUE(u >= 0x3000 && u < 0xFF00) << hex(std::u16string(1, u));
    EXPECT_EQ(back.substr(0, 3), u"。「」");
}

TEST(EncodingEngines, TablesHoldTheMappedCharacters)
{
    auto count = [](const bbl_code_table& table) {
        size_t n = 0;
        for (uint32_t code = 0; code < 0x10000; ++code)
            n += table.lookup(code) != 0;
        EXPECT_EQ(table.lookup(0x10000), 0u);
        return n;
    };
    EXPECT_EQ(count(sjis_to_unicode_table), 7724u + 63u);
    EXPECT_EQ(count(unicode_to_sjis_table), 7389u + 7u);
    EXPECT_EQ(count(euc_to_unicode_table), 7389u);
    EXPECT_EQ(count(euc_jisx0212_to_unicode_table), 6067u);
    EXPECT_EQ(count(unicode_to_euc_table), 13176u);
    EXPECT_EQ(count(sjis_ibm_to_euc_table), 388u);
    for (const bbl_code_table* weights : {&sjis_weight_table, &euc_weight_table, &utf8_weight_table})
        EXPECT_EQ(count(*weights), 1691u);
    EXPECT_EQ(utf8_weight_table.lookup(0x3000), 395578u);
    EXPECT_EQ(sjis_weight_table.lookup(0x8140), 395578u);
    EXPECT_EQ(euc_weight_table.lookup(0xA1A1), 395578u);
    EXPECT_EQ(utf8_weight_table.lookup(0x718A), 100u);
    EXPECT_EQ(utf8_weight_table.lookup('a'), 0u);
    initBabelTables();
    initBabelTables();
    size_t voiced = 0, semivoiced = 0;
    for (int b = 0; b < 0x80; ++b) {
        voiced += half_kana_voiced_map[b] != 0;
        semivoiced += half_kana_semivoiced_map[b] != 0;
    }
    EXPECT_EQ(voiced, 21u);
    EXPECT_EQ(semivoiced, 5u);
}

TEST(TranslateEncoding, EveryPairConverts)
{
    const std::string ascii = "Plain text, 7 bits.\r\n";
    const std::string japanese = utf8(u8"吾輩は猫である。「テスト」①ＡＢＣ\n");
    const int codes[] = {ENCODING_ANSI, ENCODING_SJIS, ENCODING_JIS, ENCODING_EUC, ENCODING_ISO2022JP,
                         ENCODING_UTF8, ENCODING_UTF16BE, ENCODING_UTF16LE};
    for (int from : codes) {
        const std::string& text = from == ENCODING_ANSI ? ascii : japanese;
        std::string source = translateEncoding(text, ENCODING_UTF8, from);
        EXPECT_EQ(translateEncoding(source, from, ENCODING_UTF8), text) << from;
        for (int to : codes) {
            std::string converted = translateEncoding(source, from, to);
            // The direct conversion reads back like the one through UTF-8.
            if (to != ENCODING_ANSI) {
                EXPECT_EQ(translateEncoding(converted, to, ENCODING_UTF8), text) << from << " to " << to;
            }
            EXPECT_EQ(translateEncoding("", from, to), "");
        }
    }
    EXPECT_EQ(translateEncoding(japanese, ENCODING_UTF8, ENCODING_ANSI), std::string(17, '?') + "\n");
}

TEST(TranslateEncoding, CopiesWhereTheTableSaysSo)
{
    const std::string broken = bytes("82 41 FF 8E E0 1B 24");
    EXPECT_EQ(translateEncoding(broken, ENCODING_SJIS, ENCODING_SJIS), broken);
    const std::string utf32 = bytes("00 00 FE FF 00 00 30 42");
    EXPECT_EQ(translateEncoding(utf32, ENCODING_UTF32BE, ENCODING_UTF8), utf32);
    for (int code : {0, 1, 10, 11, 12, -1}) {
        EXPECT_EQ(translateEncoding(broken, code, ENCODING_UTF8), broken) << code;
        EXPECT_EQ(translateEncoding(broken, ENCODING_UTF8, code), broken) << code;
    }
    // ANSI is read as every byte encoding already; ISO-2022-JP as ANSI and JIS.
    for (int to : {ENCODING_SJIS, ENCODING_JIS, ENCODING_EUC, ENCODING_ISO2022JP, ENCODING_UTF8})
        EXPECT_EQ(translateEncoding(broken, ENCODING_ANSI, to), broken) << to;
    EXPECT_EQ(hex(translateEncoding("A\xA4", ENCODING_ANSI, ENCODING_UTF16LE)), "41 00 3F 00");
    const std::string iso = "\x1b$B$\"\x1b(B";
    EXPECT_EQ(translateEncoding(iso, ENCODING_ISO2022JP, ENCODING_JIS), iso);
    EXPECT_EQ(translateEncoding(iso, ENCODING_ISO2022JP, ENCODING_ANSI), iso);
    // Half-width katakana do not survive the way into ISO-2022-JP.
    EXPECT_EQ(translateEncoding("\xB6\xDE", ENCODING_SJIS, ENCODING_ISO2022JP), "\x1b$B%,\x1b(B");
}

TEST(OneShotConversions, EndsAndMarks)
{
    EXPECT_EQ(sjisToUtf8(bytes("82 A0 82")), utf8(u8"あ?"));
    EXPECT_EQ(utf8ToSjis(bytes("EF BB BF 41")), "?A");
    EXPECT_EQ(utf8ToSjis(sjisToUtf8(utf8ToSjis(sampleUtf8))), utf8ToSjis(sampleUtf8));
    EXPECT_EQ(sjisToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(utf8ToJis(utf8(u8"あ")), "\x1b$B$\"\x1b(B");
    EXPECT_EQ(unicodeToJis(u"あ"), "\x1b$B$\"\x1b(B");
    EXPECT_EQ(jisToUnicode("\x1b$B$\"\x1b(B"), u"あ");
    EXPECT_EQ(unicodeToAnsi(u"a\u3042\uE000b"), "a?b");
    EXPECT_EQ(ansiToUnicode("a\xA4"), u"a?");
    EXPECT_EQ(hex(unicodeToUtf16le(u"\u3042")), "42 30");
    EXPECT_EQ(hex(unicodeToUtf16be(u"\u3042")), "30 42");
    EXPECT_EQ(sjisToUnicode(bytes("80 A0 FD FE FF")), u"\x80\xA0\xFD\xFE\xFF");
}

// The one-pass Shift_JIS <-> UTF-8 conversions give what the two engines
// chained through UTF-16 give, for every byte, every lead with every second
// byte, every code point, ill-formed and cut-off sequences.
TEST(OneShotConversions, DirectPathsMatchTheChainedEngines)
{
    auto viaUtf16FromSjis = [](const std::string& s) { return unicodeToUtf8(sjisToUnicode(s)); };
    auto viaUtf16FromUtf8 = [](const std::string& s) { return unicodeToSjis(utf8ToUnicode(s)); };

    std::string pairs;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string piece{char(first), char(second), 'A'};
            pairs += piece;
            // Each alone too, so that a lead cannot borrow the next piece.
            ASSERT_EQ(sjisToUtf8(piece), viaUtf16FromSjis(piece)) << first << ' ' << second;
            ASSERT_EQ(utf8ToSjis(piece), viaUtf16FromUtf8(piece)) << first << ' ' << second;
        }
        const std::string last{'x', char(first)};
        EXPECT_EQ(sjisToUtf8(last), viaUtf16FromSjis(last)) << first;
        EXPECT_EQ(utf8ToSjis(last), viaUtf16FromUtf8(last)) << first;
    }
    EXPECT_EQ(sjisToUtf8(pairs), viaUtf16FromSjis(pairs));
    EXPECT_EQ(utf8ToSjis(pairs), viaUtf16FromUtf8(pairs));

    // Every code point, well-formed, then each of its sequences cut short
    // and followed by another character.
    std::string all, cut;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string one;
        if (cp < 0x80) {
            one += char(cp);
        } else if (cp < 0x800) {
            one += char(0xC0 | cp >> 6);
            one += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            one += char(0xE0 | cp >> 12);
            one += char(0x80 | ((cp >> 6) & 0x3F));
            one += char(0x80 | (cp & 0x3F));
        } else {
            one += char(0xF0 | cp >> 18);
            one += char(0x80 | ((cp >> 12) & 0x3F));
            one += char(0x80 | ((cp >> 6) & 0x3F));
            one += char(0x80 | (cp & 0x3F));
        }
        all += one;
        if (one.size() > 1 && cp % 61 == 0) {
            cut.append(one, 0, one.size() - 1);
            cut += "\xe3\x81\x82";
        }
    }
    EXPECT_EQ(utf8ToSjis(all), viaUtf16FromUtf8(all));
    EXPECT_EQ(utf8ToSjis(cut), viaUtf16FromUtf8(cut));
    // Surrogates and overlong forms written out, and a text that ends
    // inside a sequence.
    for (const char* text : {"\xED\xA0\x80\xED\xB0\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xF4\x90\x80\x80",
                             "\xF0\x9F\x98", "\xE3\x81", "a\xF0"})
        EXPECT_EQ(utf8ToSjis(text), viaUtf16FromUtf8(text)) << hex(text);
    // And back: the text of every Shift_JIS pair survives a round trip.
    const std::string utf8 = sjisToUtf8(pairs);
    EXPECT_EQ(sjisToUtf8(utf8ToSjis(utf8)), viaUtf16FromSjis(viaUtf16FromUtf8(utf8)));
}

TEST(AnalyzeEncoding, MarksZerosAndEscapes)
{
    struct Case {
        const char* what;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"empty", "", ENCODING_UNKNOWN},
        {"ASCII", "abc", ENCODING_ANSI},
        {"UTF-8 mark", "\xEF\xBB\xBF" "abc", ENCODING_UTF8},
        {"UTF-16BE mark", bytes("FE FF 30 42"), ENCODING_UTF16BE},
        {"UTF-16LE mark", bytes("FF FE 42 30"), ENCODING_UTF16LE},
        {"UTF-32BE mark", bytes("00 00 FE FF"), ENCODING_UTF32BE},
        {"UTF-32LE mark", bytes("FF FE 00 00 42 30 00 00"), ENCODING_UTF32LE},
        {"UTF-32BE zeros", bytes("00 00 00 41 00 00 00 42"), ENCODING_UTF32BE},
        {"UTF-32LE zeros", bytes("42 30 00 00 44 30 00 00"), ENCODING_UTF32LE},
        {"UTF-32LE ASCII reads as UTF-16LE", bytes("41 00 00 00 42 00 00 00"), ENCODING_UTF16LE},
        {"UTF-16LE ASCII", bytes("41 00 42 00 43 00"), ENCODING_UTF16LE},
        {"UTF-16BE ASCII", bytes("00 41 00 42 00 43"), ENCODING_UTF16BE},
        {"UTF-16LE Japanese", unicodeToUtf16le(u"テストです。abc"), ENCODING_UTF16LE},
        {"SI in 7-bit text", "abc\x0f" "def", ENCODING_JIS},
        {"JIS escape", "abc\x1b$B$\"\x1b(B", ENCODING_JIS},
        {"JIS katakana escape", "\x1b(I1", ENCODING_JIS},
        {"JIS X 0212 escape", "\x1b$(D0!", ENCODING_JIS},
        {"JIS escape after high bytes", bytes("82 A0 82 A2 1B 24 42"), ENCODING_JIS},
        {"other escape only", "abc\x1b(Bdef", ENCODING_ANSI},
        {"Shift_JIS", utf8ToSjis(utf8(u8"日本語のテキストです。")), ENCODING_SJIS},
        {"EUC-JP", unicodeToEuc(utf8ToUnicode(utf8(u8"日本語のテキストです。"))), ENCODING_EUC},
        {"UTF-8", utf8(u8"日本語のテキストです。"), ENCODING_UTF8},
        {"Shift_JIS katakana", utf8ToSjis(utf8(u8"ｶﾀｶﾅﾃﾞｽ")), ENCODING_SJIS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyzeEncoding(c.text, c.text.size()), c.expected) << c.what;
}

TEST(AnalyzeEncoding, LineEndsAndNamesBreakTies)
{
    // 0xFE is an error for Shift_JIS and UTF-8, and 0xFE 0x41 one for
    // EUC-JP: the three scores are equal.
    const std::string tie = "x\xFE" "A";
    struct Case {
        const char* what;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"LF only", tie + "\nline\n", ENCODING_EUC},
        {"CRLF", tie + "\r\nline\n", ENCODING_SJIS},
        {"LF CR", tie + "\n\r", ENCODING_SJIS},
        {"CR only", tie + "\rline\r", ENCODING_SJIS},
        {"no line end", tie, ENCODING_SJIS},
        {"UTF-8 named first", tie + " UTF-8 Shift_JIS EUC", ENCODING_UTF8},
        {"Shift_JIS named first", tie + " sjis UTF-8", ENCODING_SJIS},
        {"Shift-JIS before EUC", tie + " shift-jis euc", ENCODING_SJIS},
        {"EUC named first", tie + " euc-jp SJIS UTF-8", ENCODING_EUC},
        {"EUC only", tie + " EUC", ENCODING_EUC},
        {"UTF-8 after EUC", tie + " EUC UTF-8", ENCODING_EUC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(analyzeEncoding(c.text, c.text.size()), c.expected) << c.what;
}

TEST(AnalyzeEncoding, LooksOnlyUpToTheLimit)
{
    std::string text(300, 'a');
    EXPECT_EQ(analyzeEncoding(text + "\x1b$B", 300), ENCODING_ANSI);
    EXPECT_EQ(analyzeEncoding(text + "\x1b$B", 303), ENCODING_JIS);
    EXPECT_EQ(analyzeEncoding(text + std::string(4, '\0'), 300), ENCODING_ANSI);
    // The first high byte lies within 256 bytes before the limit: the
    // statistics window stops at the limit.
    std::string sjis = text + utf8ToSjis(utf8(u8"日本語のテキストです。"));
    std::string tail = bytes("00 00 00 01") + utf8(u8"ですます") + "\x0f";
    for (size_t limit = 302; limit < sjis.size(); limit += 3)
        EXPECT_EQ(analyzeEncoding(sjis + tail, limit), analyzeEncoding(sjis.substr(0, limit), 8192)) << limit;
    EXPECT_EQ(analyzeEncoding(sjis + tail, sjis.size()), ENCODING_SJIS);
    EXPECT_EQ(analyzeEncoding("abc", 0), ENCODING_UNKNOWN);
}
