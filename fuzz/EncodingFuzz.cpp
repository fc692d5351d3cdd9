// Text encoding converter. The first byte picks where the text is cut when
// it is fed in two pieces; the rest is the text. Every engine must give the
// same result fed whole or in pieces, UTF-8 output must be well-formed, and
// translateEncoding and the detector must accept anything.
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

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tolvane;
using namespace tolvane::babel;

namespace {

template <class Engine>
void checkPieces(const std::basic_string<typename Engine::from_unit>& text, size_t cut)
{
    Engine whole;
    auto expected = whole.translateAll(text);
    Engine pieces;
    cut = text.empty() ? 0 : cut % (text.size() + 1);
    pieces.put(std::basic_string_view<typename Engine::from_unit>(text).substr(0, cut));
    pieces.translate();
    pieces.put(std::basic_string_view<typename Engine::from_unit>(text).substr(cut));
    pieces.flush();
    if (pieces.takeOutput() != expected)
        std::abort();
}

// Well-formed UTF-8: what our own strict decoder reads without a "?" that
// was not in the text.
void checkUtf8(const std::string& utf8, size_t questionMarks)
{
    size_t marks = 0;
    for (char16_t u : utf8ToUnicode(utf8))
        marks += u == u'?';
    if (marks != questionMarks)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    initBabelTables();
    size_t cut = data[0];
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::u16string wide;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        wide.push_back(char16_t(uint8_t(text[i]) << 8 | uint8_t(text[i + 1])));

    checkPieces<sjis_cp932_to_unicode_engine>(text, cut);
    checkPieces<euc_to_unicode_engine>(text, cut);
    checkPieces<utf8_to_unicode_engine>(text, cut);
    checkPieces<ansi_to_unicode_engine>(text, cut);
    checkPieces<WORD_to_unicode_engine>(text, cut);
    checkPieces<cross_WORD_to_unicode_engine>(text, cut);
    checkPieces<sjis_to_euc_engine>(text, cut);
    checkPieces<euc_to_sjis_engine>(text, cut);
    checkPieces<sjis_to_jis_engine>(text, cut);
    checkPieces<euc_to_jis_engine>(text, cut);
    checkPieces<jis_to_sjis_engine>(text, cut);
    checkPieces<jis_to_euc_engine>(text, cut);
    checkPieces<jis_to_iso2022jp_engine>(text, cut);
    checkPieces<unicode_to_sjis_cp932_engine>(wide, cut);
    checkPieces<unicode_to_euc_engine>(wide, cut);
    checkPieces<unicode_to_utf8_engine>(wide, cut);
    checkPieces<unicode_to_ansi_engine>(wide, cut);
    checkPieces<unicode_to_WORD_engine>(wide, cut);
    checkPieces<unicode_to_cross_WORD_engine>(wide, cut);

    // Every "?" in UTF-8 output stands for a "?" in the source or for
    // something that could not be converted; none comes from ill-formed
    // output.
    std::u16string fromSjis = sjisToUnicode(text);
    size_t marks = 0;
    for (char16_t u : fromSjis)
        marks += u == u'?';
    checkUtf8(unicodeToUtf8(fromSjis), marks);
    marks = 0;
    for (char16_t u : wide) {
        marks += u == u'?';
    }
    std::string utf8 = unicodeToUtf8(wide);
    size_t unpaired = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        char16_t u = wide[i];
        bool high = u >= 0xD800 && u <= 0xDBFF;
        bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
            ++i;
        else if (high || low)
            ++unpaired;
    }
    checkUtf8(utf8, marks + unpaired);

    for (int from = 0; from <= 12; ++from) {
        for (int to = 0; to <= 12; ++to)
            translateEncoding(text, from, to);
    }
    if (analyzeEncoding(text, cut * 37) > ENCODING_UTF32LE)
        std::abort();
    return 0;
}
