/*
 * Steps through byte strings one character at a time, using the character lengths from the header,
 * so that case mapping, counting, cutting, replacing and splitting act only at character starts.
 * The counting and searching functions first cut their input at a NUL, while the mapping,
 * replacing and splitting ones carry NUL bytes through. The hexadecimal and URL functions at the
 * end take no charset and work on plain bytes. No state is kept between calls.
 */
#include "foundation/MultibyteString.h"

#include <cstdio>

namespace tolvane {

namespace {

// Functions that count or search stop where a C string would: at the first NUL.
std::string_view untilNul(std::string_view text)
{
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Calls map only for one-byte characters and keeps the length. In Shift_JIS the pair 0x83 0x61 is
// stepped over whole, so its second byte is not taken for the letter 'a'.
template <typename Map>
std::string mapAsciiLetters(std::string_view text, int charset, Map map)
{
    std::string out(text);
    for (size_t i = 0; i < out.size();) {
        size_t n = characterLength(out, i, charset);
        if (n == 1)
            out[i] = map(out[i]);
        i += n;
    }
    return out;
}

// Gives -1 for any other character, NUL included, so callers test for >= 0 before using the value.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string toUpperString(std::string_view text, int charset)
{
    return mapAsciiLetters(text, charset, [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
}

std::string toLowerString(std::string_view text, int charset)
{
    return mapAsciiLetters(text, charset, [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
}

size_t countCharacters(std::string_view text, int charset)
{
    text = untilNul(text);
    size_t count = 0;
    // The step is at least 1 while i is inside the text, so the loop ends; a lead byte cut off by
    // the end counts as one character.
    for (size_t i = 0; i < text.size(); i += characterLength(text, i, charset))
        ++count;
    return count;
}

std::string substringByCharacters(std::string_view text, int start, int count, int charset)
{
    text = untilNul(text);
    size_t begin = 0;
    // Both walks stop at the end of the text, so begin never passes text.size() and substr cannot
    // throw. For the Shift_JIS bytes 41 82 A0 42 with start 1 and count 1, begin becomes 1 and end
    // 3.
    for (int i = 0; i < start && begin < text.size(); ++i)
        begin += characterLength(text, begin, charset);
    size_t end = begin;
    for (int i = 0; i < count && end < text.size(); ++i)
        end += characterLength(text, end, charset);
    return std::string(text.substr(begin, end - begin));
}

std::string replaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                       int charset)
{
    if (search.empty())
        return std::string(text);

    // The text being searched is out followed by text[rest...]; walk is a
    // character start in it, found by walking from the beginning. Nothing in
    // front of walk changes when a later match is replaced, so the walk
    // never has to start over.
    std::string out;
    size_t rest = 0;
    size_t from = 0;
    size_t walk = 0;
    for (;;) {
        size_t found = text.find(search, from);
        if (found == std::string_view::npos)
            break;
        // Turns a position in text into one in the combined string. Replacing "X" by "yy" in
        // "aXbX" leaves out as "ayy" and rest as 2, so the second match, found at 3, lies at 3 +
        // (3 - 2) = 4.
        size_t at = out.size() + (found - rest);
        size_t total = out.size() + (text.size() - rest);
        while (walk < at) {
            unsigned char lead = static_cast<unsigned char>(
                walk < out.size() ? out[walk] : text[rest + (walk - out.size())]);
            size_t n = leadByteLength(lead, charset);
            walk += n < total - walk ? n : total - walk;
        }
        // The walk stepped over the match's first byte, so the match begins inside a character.
        // The search resumes one byte later, since a true match may overlap this one; walk stays
        // valid because it is still a character start.
        if (walk != at) {
            from = found + 1;
            continue;
        }
        out.append(text.substr(rest, found - rest));
        out.append(replacement);
        // Searching resumes behind the match in text, so inserted bytes are never matched and
        // replacing "a" by "aa" ends.
        rest = found + search.size();
        from = rest;
    }
    out.append(text.substr(rest));
    return out;
}

void splitStringWithEscapes(std::string_view text, std::string_view delimiter, std::string_view escapes,
                            std::vector<std::string>& out, int charset)
{
    out.emplace_back();
    size_t gathered = 0; // start of the bytes not yet appended to out.back()
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // Escapes are tested before the delimiter, so a byte that is in both acts as an escape.
        // The escape byte itself is dropped: with escape '\\' and delimiter ",", the text "a\\,b"
        // gives the single piece "a,b".
        if (escapes.find(c) != std::string_view::npos) {
            out.back().append(text.substr(gathered, i - gathered));
            ++i;
            gathered = i;
            // A newline is left for the next round, where it can still match the delimiter; any
            // other character is stepped over unexamined.
            if (i < text.size() && text[i] != '\n')
                i += characterLength(text, i, charset);
            continue;
        }
        if (!delimiter.empty()) {
            std::string_view here = text.substr(i, delimiter.size());
            // At the end of the text here may be shorter than the delimiter, hence the prefix
            // test: "a\r" split at "\r\n" gives "a" and an empty string.
            if (delimiter.starts_with(here)) {
                out.back().append(text.substr(gathered, i - gathered));
                out.emplace_back();
                i += here.size();
                gathered = i;
                continue;
            }
        }
        i += characterLength(text, i, charset);
    }
    out.back().append(text.substr(gathered));
}

void splitString(std::string_view text, std::string_view delimiter, std::vector<std::string>& out,
                 int charset)
{
    splitStringWithEscapes(text, delimiter, {}, out, charset);
}

size_t findCharacter(std::string_view text, char c, std::string* before, int charset)
{
    text = untilNul(text);
    size_t i = 0;
    // Stepping by whole characters keeps a trail byte equal to c from matching, such as the 0x5C
    // in Shift_JIS 0x83 0x5C when c is a backslash.
    while (i < text.size() && text[i] != c)
        i += characterLength(text, i, charset);
    if (before)
        before->assign(text.substr(0, i));
    return i;
}

std::string toHexString(uint32_t value, bool prefix, bool upper)
{
    // The longest result, "0x" with eight digits and the NUL, takes 11 bytes.
    char buffer[16];
    const char* format = prefix ? (upper ? "0x%X" : "0x%x") : (upper ? "%X" : "%x");
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(value));
    return buffer;
}

// A blank becomes "%20" and a plus sign "%2B", so urlDecode, which reads "+" as a blank, restores
// the original bytes.
std::string urlEncode(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
        } else {
            // Where char is signed, a byte from 0x80 up would be negative and index outside
            // digits; as unsigned, 0xE3 gives "%E3".
            unsigned char b = static_cast<unsigned char>(c);
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

std::string urlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
            ++i;
        } else if (c == '%' && i + 1 < text.size() && hexDigit(text[i + 1]) >= 0) {
            // Two bytes are taken even when only the first is a digit.
            int value = hexDigit(text[i + 1]);
            // "%41" gives 4 * 16 + 1 = 65, the letter 'A'; "%4G" gives byte 4 and the 'G' is
            // consumed with it.
            if (i + 2 < text.size() && hexDigit(text[i + 2]) >= 0)
                value = value * 16 + hexDigit(text[i + 2]);
            out += static_cast<char>(value);
            i += i + 2 < text.size() ? 3 : 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace tolvane
