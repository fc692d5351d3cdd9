// The encoding detector: byte-order marks, zero bytes and escape sequences
// first, then scores of three decoders over a short window of the text.

#include "foundation/encoding/BabelCodec.h"
#include "foundation/encoding/BabelTables.h"
#include "foundation/Encoding.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace tolvane {

using namespace babel;

namespace {

// The largest weight: the price of one decoding error.
constexpr int32_t ERROR_PRICE = 395578;

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

int bomEncoding(std::string_view a)
{
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero bytes; as a plain C string this prefix would be empty and match
    // every text.
    if (startsWith(a, "\x00\x00\xFE\xFF"sv))
        return ENCODING_UTF32BE;
    // Must come before the UTF-16LE test, because FF FE 00 00 also begins with FF FE.
    if (startsWith(a, "\xFF\xFE\x00\x00"sv))
        return ENCODING_UTF32LE;
    if (startsWith(a, "\xEF\xBB\xBF"sv))
        return ENCODING_UTF8;
    if (startsWith(a, "\xFE\xFF"sv))
        return ENCODING_UTF16BE;
    if (startsWith(a, "\xFF\xFE"sv))
        return ENCODING_UTF16LE;
    return ENCODING_UNKNOWN;
}

// Gives 0 for bytes that cannot start a sequence: continuation bytes 0x80-0xBF, and 0xFE and 0xFF.
// The old five- and six-byte forms are accepted.
int utf8SequenceLength(uint8_t b)
{
    if (b < 0x80)
        return 1;
    if (b < 0xC0)
        return 0;
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    if (b < 0xF8)
        return 4;
    if (b < 0xFC)
        return 5;
    if (b < 0xFE)
        return 6;
    return 0;
}

// Running statistics of the three decoders over the window.
class Scores {
public:
    void feed(uint8_t b, size_t position)
    {
        if (b >= 0x80)
            ++m_highBytes;
        // The parity of the position tells which half of a 16-bit unit is zero: ASCII in UTF-16LE
        // has its zeros at odd positions, in UTF-16BE at even ones.
        if (b == 0)
            ++(position & 1 ? m_oddZeros : m_evenZeros);
        // Gets zero bytes too, since it counts that error itself.
        feedSjis(b);
        if (b == 0) {
            // A zero byte breaks EUC-JP and UTF-8 alike.
            m_eucErrors++;
            m_utf8Errors++;
            m_eucState = EUC_START;
            m_utf8Expected = 0;
            return;
        }
        feedEuc(b);
        feedUtf8(b);
    }

    size_t zeros() const { return m_evenZeros + m_oddZeros; }
    bool moreOddZeros() const { return m_oddZeros > m_evenZeros; }
    bool anyHighByte() const { return m_highBytes > 0; }

    int verdict() const
    {
        // Each score is the weight less 395578 per error: 500000 with one error leaves 104422. A
        // decoder counts at most one error per byte, so a 256-byte window costs at most 101267968,
        // well within int32_t.
        int32_t s = int32_t(uint32_t(m_sjisWeight) - uint32_t(ERROR_PRICE) * uint32_t(m_sjisErrors));
        int32_t e = int32_t(uint32_t(m_eucWeight) - uint32_t(ERROR_PRICE) * uint32_t(m_eucErrors));
        int32_t u = int32_t(uint32_t(m_utf8Weight) - uint32_t(ERROR_PRICE) * uint32_t(m_utf8Errors));
        if (s == e && e == u)
            return ENCODING_UNKNOWN;
        // EUC wins a tie with Shift_JIS, while UTF-8 has to be strictly better than the winner of
        // the two. Only a three-way tie is left undecided.
        if (e >= s)
            return u > e ? ENCODING_UTF8 : ENCODING_EUC;
        return u > s ? ENCODING_UTF8 : ENCODING_SJIS;
    }

private:
    enum { EUC_START, EUC_TRAIL, EUC_SKIP1, EUC_SKIP2 };

    void feedSjis(uint8_t b)
    {
        if (b == 0 || b > 0xFC) {
            m_sjisErrors++;
            m_sjisTrail = false;
        } else if (m_sjisTrail) {
            // A bad trail costs one error and is used up with its lead; it is not tried again as a
            // lead.
            if (isSjisTrail(b))
                m_sjisWeight += sjis_weight_table.lookup(uint32_t(m_sjisLead) << 8 | b);
            else
                m_sjisErrors++;
            m_sjisTrail = false;
        } else if (isSjisLead(b)) {
            m_sjisTrail = true;
            m_sjisLead = b;
        } else {
            m_sjisWeight += sjis_weight_table.lookup(b);
        }
    }

    void feedEuc(uint8_t b)
    {
        switch (m_eucState) {
        case EUC_START:
            if (isEucLead(b)) {
                m_eucLead = b;
                m_eucState = EUC_TRAIL;
            } else if (b == 0x8F) {
                // 0x8F opens a three-byte character; the next two bytes are skipped without weight
                // or error.
                m_eucState = EUC_SKIP1;
            }
            break;
        case EUC_TRAIL:
            if (b < 0x80)
                m_eucErrors++;
            else
                m_eucWeight += euc_weight_table.lookup(uint32_t(m_eucLead) << 8 | b);
            m_eucState = EUC_START;
            break;
        case EUC_SKIP1:
            m_eucState = EUC_SKIP2;
            break;
        default:
            m_eucState = EUC_START;
            break;
        }
    }

    void feedUtf8(uint8_t b)
    {
        if (m_utf8Expected) {
            if (b >= 0x80 && b <= 0xBF) {
                // Six bits are added per byte: E3 81 82 gives 0x3, 0xC1 and then 0x3042. Codes
                // above 0xFFFF have no table entry and weigh 0.
                m_utf8Code = m_utf8Code << 6 | (b & 0x3F);
                if (--m_utf8Expected == 0)
                    m_utf8Weight += utf8_weight_table.lookup(m_utf8Code);
            } else {
                m_utf8Errors++;
                m_utf8Expected = 0;
            }
            return;
        }
        int length = utf8SequenceLength(b);
        if (!length) {
            m_utf8Errors++;
            return;
        }
        // Indexed by sequence length; length 0 has already returned.
        static const uint8_t masks[] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
        m_utf8Code = b & masks[length];
        // 0 for ASCII, which therefore earns no weight in this decoder.
        m_utf8Expected = length - 1;
    }

    size_t m_highBytes = 0, m_evenZeros = 0, m_oddZeros = 0;
    bool m_sjisTrail = false;
    uint8_t m_sjisLead = 0;
    uint32_t m_sjisWeight = 0, m_sjisErrors = 0;
    int m_eucState = EUC_START;
    uint8_t m_eucLead = 0;
    uint32_t m_eucWeight = 0, m_eucErrors = 0;
    int m_utf8Expected = 0;
    uint32_t m_utf8Code = 0;
    uint32_t m_utf8Weight = 0, m_utf8Errors = 0;
};

// Position of the first of `names` in the text, or npos.
size_t firstOf(std::string_view a, std::initializer_list<std::string_view> names)
{
    // npos is the largest size_t, so a name that is absent never wins the minimum.
    size_t best = std::string_view::npos;
    for (std::string_view name : names)
        best = std::min(best, a.find(name));
    return best;
}

// Line ends, then declared names, decide between equal scores.
int tieBreak(std::string_view a)
{
    // One CR LF or LF CR anywhere is enough for Shift_JIS; line feeds alone mean EUC.
    if (contains(a, "\n"))
        return contains(a, "\r\n") || contains(a, "\n\r") ? ENCODING_SJIS : ENCODING_EUC;
    if (contains(a, "\r"))
        return ENCODING_SJIS;
    constexpr size_t none = std::string_view::npos;
    size_t u = a.find("UTF-8");
    size_t s = firstOf(a, {"Shift_JIS", "shift_jis", "sjis", "Shift-JIS", "shift-jis", "SJIS"});
    size_t e = firstOf(a, {"EUC", "euc"});
    // An absent name is npos and so compares as later than any name found.
    if (u != none && u < s && u < e)
        return ENCODING_UTF8;
    if (s != none && s < e)
        return ENCODING_SJIS;
    if (e != none)
        return ENCODING_EUC;
    return ENCODING_SJIS;
}

} // namespace

int analyzeEncoding(std::string_view text, size_t limit)
{
    using namespace std::string_view_literals;
    std::string_view a = text.substr(0, std::min(text.size(), limit));
    if (a.empty())
        return ENCODING_UNKNOWN;
    // Works only while ENCODING_UNKNOWN is 0.
    if (int bom = bomEncoding(a))
        return bom;
    size_t zeroPair = a.find("\x00\x00"sv);
    if (zeroPair != std::string_view::npos) {
        // In UTF-32 the upper half of a BMP character is zero: U+3042 is 00 00 30 42 in
        // big-endian, pair at offset 0, and 42 30 00 00 in little-endian, pair at offset 2. An odd
        // offset decides nothing here.
        if (zeroPair % 4 == 0)
            return ENCODING_UTF32BE;
        if (zeroPair % 4 == 2)
            return ENCODING_UTF32LE;
    }
    if (contains(a, "\x1b$B") || contains(a, "\x1b(I") || contains(a, "\x1b$(D"))
        return ENCODING_JIS;
    size_t q = 0;
    while (q < a.size()) {
        uint8_t b = uint8_t(a[q]);
        // Stops at the first byte that plain 7-bit text would not contain, so the short window is
        // spent where the evidence begins.
        if (b == 0x00 || b == 0x0F || b == 0x1B || b >= 0x80)
            break;
        ++q;
    }
    if (q == a.size())
        return ENCODING_ANSI;

    // Rounding down to a multiple of 4 keeps the parity of positions: q = 10 gives a window from 8
    // to at most 264. The bytes before q are plain, so no decoder starts inside a multibyte
    // character.
    size_t start = q & ~size_t(3);
    size_t end = std::min(a.size(), start + 256);
    Scores scores;
    for (size_t i = start; i < end; ++i)
        scores.feed(uint8_t(a[i]), i);
    // A single zero byte settles on UTF-16; equal counts give big-endian.
    if (scores.zeros())
        return scores.moreOddZeros() ? ENCODING_UTF16LE : ENCODING_UTF16BE;
    // Reached when the scan stopped at 0x0F or at an escape without one of the sequences above.
    if (!scores.anyHighByte())
        return contains(a, "\x0f") ? ENCODING_JIS : ENCODING_ANSI;
    int verdict = scores.verdict();
    return verdict != ENCODING_UNKNOWN ? verdict : tieBreak(a);
}

} // namespace tolvane
