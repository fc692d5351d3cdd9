#pragma once

// Whole-text conversions between the Japanese encodings and UTF-16, the
// conversion between any two converter codes, and the encoding detector.
// Nothing here fails: what cannot be converted becomes "?".

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

namespace babel {

// Encoding codes of the converter (not the engine charset values).
enum ENCODING : int {
    ENCODING_UNKNOWN = 0,
    ENCODING_ANSI = 2,
    ENCODING_SJIS = 3,
    ENCODING_JIS = 4,
    ENCODING_EUC = 5,
    ENCODING_ISO2022JP = 6,
    ENCODING_UTF8 = 7,
    ENCODING_UTF16BE = 8,
    ENCODING_UTF16LE = 9,
    ENCODING_UTF32BE = 10,
    ENCODING_UTF32LE = 11,
};

} // namespace babel

// Fills the voiced-katakana maps of the ISO-2022-JP conversion; the body
// runs once per process.
void initBabelTables();

std::u16string sjisToUnicode(std::string_view text);
std::string unicodeToSjis(std::u16string_view text);
std::u16string utf8ToUnicode(std::string_view text);
std::string unicodeToUtf8(std::u16string_view text);
std::string utf8ToSjis(std::string_view text);
std::string sjisToUtf8(std::string_view text);

std::string sjisToEuc(std::string_view text);
std::string eucToSjis(std::string_view text);
std::string sjisToJis(std::string_view text);
std::string eucToJis(std::string_view text);
std::string jisToSjis(std::string_view text);
std::string jisToEuc(std::string_view text);
std::string jisToIso2022jp(std::string_view text);
std::u16string eucToUnicode(std::string_view text);
std::string unicodeToEuc(std::u16string_view text);
std::u16string ansiToUnicode(std::string_view text);
std::string unicodeToAnsi(std::u16string_view text);
std::u16string utf16leToUnicode(std::string_view text);
std::string unicodeToUtf16le(std::u16string_view text);
std::u16string utf16beToUnicode(std::string_view text);
std::string unicodeToUtf16be(std::u16string_view text);
// UTF-8 -> UTF-16 -> EUC-JP -> JIS.
std::string utf8ToJis(std::string_view text);
// UTF-16 -> EUC-JP -> JIS.
std::string unicodeToJis(std::u16string_view text);
// JIS -> EUC-JP -> UTF-16.
std::u16string jisToUnicode(std::string_view text);

// Converts text in encoding `from` into encoding `to` (babel::ENCODING
// codes); unknown or equal codes, and UTF-32, give an unchanged copy.
std::string translateBetweenEncodings(int from, int to, std::string_view text);
std::string translateEncoding(std::string_view text, int from, int to);

// Guesses the babel::ENCODING code of a text from its first `limit` bytes.
int analyzeEncoding(std::string_view text, size_t limit);

} // namespace tolvane
