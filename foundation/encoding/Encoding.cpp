/*
 * Converts whole texts between encodings with engines built afresh for each call, so no shift
 * state or cut-off character carries over. The simple conversions run one engine; those without a
 * direct engine chain two in slices or nest two calls. translateBetweenEncodings picks the route
 * at run time: unchanged copy, direct engine, or a detour through UTF-16 by toWide and fromWide.
 * The voiced-katakana maps are the only state shared between calls, and they hold zeros until
 * initBabelTables has run.
 */
#include "foundation/Encoding.h"

#include "foundation/encoding/BabelTables.h"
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

#include <mutex>

namespace tolvane {

namespace babel {
uint16_t half_kana_voiced_map[0x80];
uint16_t half_kana_semivoiced_map[0x80];
} // namespace babel

void initBabelTables()
{
    static std::once_flag once;
    // Concurrent callers wait here until the fill is complete; later calls find it done and
    // return.
    std::call_once(once, [] {
        // The katakana byte is used as the index unchanged, so it has to stay below 0x80. Entries
        // that no pair names keep their static 0, meaning no voiced form.
        for (const auto& pair : babel::half_kana_voiced_list)
            babel::half_kana_voiced_map[pair[0]] = pair[1];
        for (const auto& pair : babel::half_kana_semivoiced_list)
            babel::half_kana_semivoiced_map[pair[0]] = pair[1];
    });
}

namespace {

template <class Engine, class Text>
auto oneShot(Text text)
{
    Engine engine;
    return engine.translateAll(text);
}

// Engine First and then engine Second over a whole text, in slices, so that
// the text in between never has to exist whole (the result is the same).
template <class First, class Second, class Text>
auto chain(Text text, size_t expectedSize)
{
    // Counted in units of First's input. A slice may end inside a character: First keeps the
    // cut-off part and completes it from the next slice.
    constexpr size_t slice = 16384;
    First first;
    Second second;
    second.reserveOutput(expectedSize);
    // A text of 40000 units gives slices at 0, 16384 and 32768; substr shortens the last one to
    // 7232.
    for (size_t i = 0; i < text.size(); i += slice) {
        first.put(text.substr(i, slice));
        first.translate();
        second.put(first.output());
        // Has to follow second.put, and without it the next round would feed the same output to
        // Second again.
        first.clearOutput();
        second.translate();
    }
    // Only flush brings out what First still holds, such as an unfinished character or the return
    // to ASCII of a JIS output. translateAll then passes that tail through Second and ends it too.
    // An empty text skips the loop and still gets here.
    first.flush();
    return second.translateAll(first.output());
}

} // namespace

std::u16string sjisToUnicode(std::string_view text)
{
    return oneShot<babel::sjis_cp932_to_unicode_engine>(text);
}

std::string unicodeToSjis(std::u16string_view text)
{
    return oneShot<babel::unicode_to_sjis_cp932_engine>(text);
}

std::u16string utf8ToUnicode(std::string_view text)
{
    return oneShot<babel::utf8_to_unicode_engine>(text);
}

std::string unicodeToUtf8(std::u16string_view text)
{
    return oneShot<babel::unicode_to_utf8_engine>(text);
}

std::string sjisToEuc(std::string_view text)
{
    return oneShot<babel::sjis_to_euc_engine>(text);
}

std::string eucToSjis(std::string_view text)
{
    return oneShot<babel::euc_to_sjis_engine>(text);
}

std::string sjisToJis(std::string_view text)
{
    return oneShot<babel::sjis_to_jis_engine>(text);
}

std::string eucToJis(std::string_view text)
{
    return oneShot<babel::euc_to_jis_engine>(text);
}

std::string jisToSjis(std::string_view text)
{
    return oneShot<babel::jis_to_sjis_engine>(text);
}

std::string jisToEuc(std::string_view text)
{
    return oneShot<babel::jis_to_euc_engine>(text);
}

std::string jisToIso2022jp(std::string_view text)
{
    return oneShot<babel::jis_to_iso2022jp_engine>(text);
}

std::u16string eucToUnicode(std::string_view text)
{
    return oneShot<babel::euc_to_unicode_engine>(text);
}

std::string unicodeToEuc(std::u16string_view text)
{
    return oneShot<babel::unicode_to_euc_engine>(text);
}

// Bytes of 0x80 and above come out as "?", one for each byte.
std::u16string ansiToUnicode(std::string_view text)
{
    return oneShot<babel::ansi_to_unicode_engine>(text);
}

std::string unicodeToAnsi(std::u16string_view text)
{
    return oneShot<babel::unicode_to_ansi_engine>(text);
}

std::u16string utf16leToUnicode(std::string_view text)
{
    return oneShot<babel::WORD_to_unicode_engine>(text);
}

// The string holds raw byte pairs: "A" gives 0x41 0x00. Its length must be taken from size(),
// since zero bytes are ordinary content.
std::string unicodeToUtf16le(std::u16string_view text)
{
    return oneShot<babel::unicode_to_WORD_engine>(text);
}

std::u16string utf16beToUnicode(std::string_view text)
{
    return oneShot<babel::cross_WORD_to_unicode_engine>(text);
}

std::string unicodeToUtf16be(std::u16string_view text)
{
    return oneShot<babel::unicode_to_cross_WORD_engine>(text);
}

std::string utf8ToJis(std::string_view text)
{
    // Three engines in a row: UTF-16 passes through in slices, but the EUC text is built whole
    // before eucToJis reads it.
    return eucToJis(chain<babel::utf8_to_unicode_engine, babel::unicode_to_euc_engine>(text, text.size()));
}

std::string unicodeToJis(std::u16string_view text)
{
    // The size estimate allows two bytes per UTF-16 unit, enough for a double-byte character but
    // not counting escape sequences.
    return chain<babel::unicode_to_euc_engine, babel::euc_to_jis_engine>(text, text.size() * 2);
}

std::u16string jisToUnicode(std::string_view text)
{
    // JIS reaches UTF-16 by way of EUC, so a character must survive both steps.
    return chain<babel::jis_to_euc_engine, babel::euc_to_unicode_engine>(text, text.size());
}

namespace {

using namespace babel;

// Reads a text of a byte encoding into UTF-16 (ISO-2022-JP through the JIS
// readers, of which it is a subset).
std::u16string toWide(int from, std::string_view text)
{
    switch (from) {
    case ENCODING_ANSI: return ansiToUnicode(text);
    case ENCODING_SJIS: return sjisToUnicode(text);
    case ENCODING_JIS:
    case ENCODING_ISO2022JP: return jisToUnicode(text);
    case ENCODING_EUC: return eucToUnicode(text);
    case ENCODING_UTF8: return utf8ToUnicode(text);
    case ENCODING_UTF16BE: return utf16beToUnicode(text);
    // Serves UTF-16LE. Other codes would land here too, so callers must check with isConvertible
    // first.
    default: return utf16leToUnicode(text);
    }
}

std::string fromWide(int to, std::u16string_view text)
{
    switch (to) {
    case ENCODING_ANSI: return unicodeToAnsi(text);
    case ENCODING_SJIS: return unicodeToSjis(text);
    case ENCODING_JIS: return unicodeToJis(text);
    case ENCODING_EUC: return unicodeToEuc(text);
    // Two full passes: the 7-bit JIS text is made first and then reduced to ISO-2022-JP.
    case ENCODING_ISO2022JP: return jisToIso2022jp(unicodeToJis(text));
    case ENCODING_UTF8: return unicodeToUtf8(text);
    case ENCODING_UTF16BE: return unicodeToUtf16be(text);
    default: return unicodeToUtf16le(text);
    }
}

bool isConvertible(int code)
{
    // Relies on the constants being numbered without gaps from ENCODING_ANSI up to
    // ENCODING_UTF16LE; a new encoding placed between them also needs cases in toWide and
    // fromWide.
    return code >= ENCODING_ANSI && code <= ENCODING_UTF16LE;
}

} // namespace

std::string translateBetweenEncodings(int from, int to, std::string_view text)
{
    // An unsupported code returns the bytes unchanged, which the caller cannot tell from a
    // successful conversion.
    if (from == to || !isConvertible(from) || !isConvertible(to))
        return std::string(text);
    // 7-bit text is already valid in every byte encoding.
    if (from == ENCODING_ANSI && to != ENCODING_UTF16BE && to != ENCODING_UTF16LE)
        return std::string(text);
    bool jisLike = from == ENCODING_JIS || from == ENCODING_ISO2022JP;
    // ISO-2022-JP is already 7-bit JIS and 7-bit text.
    if (from == ENCODING_ISO2022JP && (to == ENCODING_ANSI || to == ENCODING_JIS))
        return std::string(text);
    // Direct engines between the Japanese byte encodings.
    switch (from) {
    case ENCODING_SJIS:
        if (to == ENCODING_JIS)
            return sjisToJis(text);
        if (to == ENCODING_EUC)
            return sjisToEuc(text);
        if (to == ENCODING_ISO2022JP)
            return jisToIso2022jp(sjisToJis(text));
        // Targets without a direct engine, such as UTF-8, leave the switch for the UTF-16 route
        // below.
        break;
    case ENCODING_EUC:
        if (to == ENCODING_SJIS)
            return eucToSjis(text);
        if (to == ENCODING_JIS)
            return eucToJis(text);
        if (to == ENCODING_ISO2022JP)
            return jisToIso2022jp(eucToJis(text));
        break;
    // UTF-8 and UTF-16 sources arrive here as well; jisLike keeps them away from the JIS readers.
    default:
        if (jisLike && to == ENCODING_SJIS)
            return jisToSjis(text);
        if (jisLike && to == ENCODING_EUC)
            return jisToEuc(text);
        if (from == ENCODING_JIS && to == ENCODING_ISO2022JP)
            return jisToIso2022jp(text);
        break;
    }
    // UTF-8 to Shift_JIS, for instance, runs utf8ToUnicode and then unicodeToSjis, with the whole
    // UTF-16 text in memory between them.
    return fromWide(to, toWide(from, text));
}

// Same conversion with the text as first argument; mind the order when switching between the two.
std::string translateEncoding(std::string_view text, int from, int to)
{
    return translateBetweenEncodings(from, to, text);
}

} // namespace tolvane
