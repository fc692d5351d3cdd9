#pragma once

#include "foundation/EngineCharset.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// String helpers that never split a multibyte character of the engine
// charsets. Every function takes the charset code (CHARSET_SHIFT_JIS,
// CHARSET_EUC_JP, CHARSET_UTF8; any other code makes every byte a character).
// Only the first byte of a character is ever compared with delimiters or
// search bytes, so a Shift_JIS trail byte such as '\\' or '[' is never syntax.
namespace tolvane {

// Bytes of the character that begins with lead, as the lead byte announces
// them (the end of the text is not considered here).
inline size_t leadByteLength(unsigned char lead, int charset) noexcept
{
    switch (charset) {
    case CHARSET_SHIFT_JIS:
        // 0x81-0x9F and 0xE0-0xFC.
        return static_cast<unsigned>((lead ^ 0x20u) - 0xA1u) < 60u ? 2 : 1;
    case CHARSET_EUC_JP:
        return (lead >= 0xA1 && lead <= 0xF4) || lead == 0x8E ? 2 : 1;
    case CHARSET_UTF8:
        // One more byte for each one bit after the top bit; a lone
        // continuation byte stands for itself.
        return lead < 0x80 ? 1 : 1 + static_cast<size_t>(std::countl_one(static_cast<uint8_t>(lead << 1)));
    default:
        return 1;
    }
}

// Bytes of the character that starts at p, never reaching end: a lead byte
// too close to the end is a character of its own length. 0 when p == end.
inline size_t characterLength(const char* p, const char* end, int charset) noexcept
{
    if (p >= end)
        return 0;
    size_t n = leadByteLength(static_cast<unsigned char>(*p), charset);
    size_t left = static_cast<size_t>(end - p);
    return n < left ? n : left;
}

// The same for the character at text[pos]; 0 when pos is at or past the end.
inline size_t characterLength(std::string_view text, size_t pos, int charset) noexcept
{
    if (pos >= text.size())
        return 0;
    return characterLength(text.data() + pos, text.data() + text.size(), charset);
}

// ASCII letters mapped, multibyte characters and other bytes copied as they are.
std::string toUpperString(std::string_view text, int charset);
std::string toLowerString(std::string_view text, int charset);

// Characters before the first NUL (or the end).
size_t countCharacters(std::string_view text, int charset);

// Up to count characters after the first start characters, both walks
// stopping at the first NUL; negative values count as 0.
std::string substringByCharacters(std::string_view text, int start, int count, int charset);

// Every occurrence of search that begins at a character start is replaced;
// the search goes on after the inserted replacement. An empty search string
// leaves the text as it is.
std::string replaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                       int charset);

// Appends the pieces of text cut at each delimiter: one new string first, so
// k delimiters give k + 1 strings. An escape byte makes the next character
// literal (a newline after it still splits when it is the delimiter). An
// empty delimiter never matches; a delimiter cut off by the end of the text
// still splits there.
void splitStringWithEscapes(std::string_view text, std::string_view delimiter, std::string_view escapes,
                            std::vector<std::string>& out, int charset);
void splitString(std::string_view text, std::string_view delimiter, std::vector<std::string>& out,
                 int charset);

// Position of the first c that begins a character, or of the first NUL (the
// end of the text when there is none). before, when given, receives the text
// in front of that position.
size_t findCharacter(std::string_view text, char c, std::string* before, int charset);
inline size_t findCharacter(std::string_view text, char c, int charset)
{
    return findCharacter(text, c, nullptr, charset);
}

// "0x%X", "0x%x", "%X" or "%x" of the value read as unsigned.
std::string toHexString(uint32_t value, bool prefix, bool upper);

// Letters, digits and "-._~" stay; every other byte becomes "%XX".
std::string urlEncode(std::string_view text);

// "+" is a blank, "%" with up to two hexadecimal digits is the byte they
// give (the digits read up to the first that is none); a "%" not followed by
// a digit stays as it is.
std::string urlDecode(std::string_view text);

} // namespace tolvane
