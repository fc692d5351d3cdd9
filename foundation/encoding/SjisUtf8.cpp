// Shift_JIS (CP932) <-> UTF-8 in one pass each way, through flat tables
// built once from the converter's code tables. The results are those of the
// two engines chained through UTF-16 (sjis_cp932_to_unicode then
// unicode_to_utf8, utf8_to_unicode then unicode_to_sjis_cp932), without the
// UTF-16 text in between and without a table walk per character.
#include "foundation/Encoding.h"

#include "foundation/encoding/BabelCodec.h"
#include "foundation/encoding/BabelTables.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>

namespace tolvane {

namespace {

using namespace babel;

// Up to three output bytes, low byte first, and their count in the top byte.
constexpr uint32_t packed(uint32_t bytes, uint32_t count)
{
    return count << 24 | bytes;
}

uint32_t utf8Of(uint32_t u)
{
    if (u < 0x80)
        return packed(u, 1);
    if (u < 0x800)
        return packed((0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8, 2);
    if (u >= 0xD800 && u <= 0xDFFF)
        return packed('?', 1); // a lone surrogate; the tables give none
    return packed((0xE0 | u >> 12) | (0x80 | ((u >> 6) & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16, 3);
}

// Lead bytes 0x81-0x9F and 0xE0-0xFC, in that order, as rows 0-59.
constexpr int SJIS_LEADS = 60;

int leadRow(uint8_t b)
{
    return b <= 0x9F ? b - 0x81 : b - 0xE0 + 31;
}

struct SjisToUtf8Table {
    // Bytes that stand alone (0 marks a lead byte).
    uint32_t single[256];
    // Per lead row and trail byte; 0 where the byte is no trail.
    uint32_t pair[SJIS_LEADS][256];

    SjisToUtf8Table()
    {
        for (uint32_t b = 0; b < 256; ++b) {
            if (b < 0x80) {
                single[b] = packed(b, 1);
            } else if (isSjisLead(uint8_t(b))) {
                single[b] = 0;
            } else {
                // Half-width katakana from the table; other bytes keep their value.
                const uint32_t u = sjis_to_unicode_table.lookup(b);
                single[b] = utf8Of(u ? u : b);
            }
        }
        for (uint32_t lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isSjisLead(uint8_t(lead)))
                continue;
            uint32_t* row = pair[leadRow(uint8_t(lead))];
            for (uint32_t trail = 0; trail < 256; ++trail) {
                if (!isSjisTrail(uint8_t(trail))) {
                    row[trail] = 0;
                    continue;
                }
                const uint32_t u = sjis_to_unicode_table.lookup(lead << 8 | trail);
                row[trail] = u ? utf8Of(u) : packed('?', 1);
            }
        }
    }
};

// Per UTF-16 unit, what Shift_JIS output it gives: 0 for nothing (a
// private-use unit without a code), a value below 0x100 for one byte, else
// two bytes high first. THREE_BYTES marks a code the value cannot hold.
constexpr uint16_t THREE_BYTES = 0xFFFF;

struct Utf8ToSjisTable {
    uint16_t unit[0x10000];

    Utf8ToSjisTable()
    {
        for (uint32_t u = 0; u < 0x10000; ++u) {
            if (u < 0x80) {
                unit[u] = uint16_t(u);
                continue;
            }
            const uint32_t code = unicode_to_sjis_table.lookup(u);
            if (code > 0xFFFF || code == THREE_BYTES)
                unit[u] = THREE_BYTES;
            else if (code)
                unit[u] = uint16_t(code);
            else
                unit[u] = isPrivateUse(char16_t(u)) ? 0 : uint16_t('?');
        }
    }
};

const SjisToUtf8Table& sjisTable()
{
    static const std::unique_ptr<SjisToUtf8Table> table = std::make_unique<SjisToUtf8Table>();
    return *table;
}

const Utf8ToSjisTable& unitTable()
{
    static const std::unique_ptr<Utf8ToSjisTable> table = std::make_unique<Utf8ToSjisTable>();
    return *table;
}

// Output gathered in a small buffer that stays in the cache and is appended
// to the result in large pieces.
class Sink {
public:
    static constexpr size_t CAPACITY = 16384;
    // Room that one step may take.
    static constexpr size_t STEP = 8;

    explicit Sink(std::string& out) : m_out(out) {}
    ~Sink() { drain(); }

    char* at() { return m_buffer + m_used; }
    void advance(size_t n) { m_used += n; }
    size_t free() const { return CAPACITY - m_used; }
    void room()
    {
        if (m_used > CAPACITY - STEP)
            drain();
    }
    void drain()
    {
        m_out.append(m_buffer, m_used);
        m_used = 0;
    }

private:
    std::string& m_out;
    size_t m_used = 0;
    char m_buffer[CAPACITY];
};

inline void putPacked(Sink& out, uint32_t value)
{
    // Four bytes are written; the count says how many stay.
    char* p = out.at();
    const uint32_t bytes = value & 0xFFFFFF;
    std::memcpy(p, &bytes, 4);
    out.advance(value >> 24);
}

// The run of ASCII bytes at p (up to end).
inline const uint8_t* asciiRun(const uint8_t* p, const uint8_t* end)
{
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            break;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

void copyAscii(Sink& out, const uint8_t*& p, const uint8_t* end)
{
    const uint8_t* stop = asciiRun(p, end);
    while (p < stop) {
        size_t n = std::min<size_t>(size_t(stop - p), out.free());
        if (n == 0) {
            out.drain();
            continue;
        }
        std::memcpy(out.at(), p, n);
        out.advance(n);
        p += n;
    }
}

inline void putSjisUnit(Sink& out, uint32_t u, const Utf8ToSjisTable& table)
{
    const uint16_t value = table.unit[u];
    char* p = out.at();
    if (value == THREE_BYTES) {
        const uint32_t code = unicode_to_sjis_table.lookup(u);
        p[0] = char(code >> 16);
        p[1] = char(code >> 8);
        p[2] = char(code);
        out.advance(3);
    } else if (value > 0xFF) {
        p[0] = char(value >> 8);
        p[1] = char(value);
        out.advance(2);
    } else if (value) {
        p[0] = char(value);
        out.advance(1);
    }
}

} // namespace

std::string sjisToUtf8(std::string_view text)
{
    const SjisToUtf8Table& table = sjisTable();
    std::string result;
    // Kana and kanji take three bytes for two.
    result.reserve(text.size() + text.size() / 2 + 16);
    Sink out(result);
    const uint8_t* p = asBytes(text.data());
    const uint8_t* const end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            copyAscii(out, p, end);
            continue;
        }
        out.room();
        const uint32_t single = table.single[*p];
        if (single) {
            putPacked(out, single);
            ++p;
            continue;
        }
        // A lead byte: with its trail, or alone ("?") when the trail is
        // missing or is none.
        const uint32_t value = end - p >= 2 ? table.pair[leadRow(p[0])][p[1]] : 0;
        if (value) {
            putPacked(out, value);
            p += 2;
        } else {
            putPacked(out, packed('?', 1));
            ++p;
        }
    }
    return result;
}

std::string utf8ToSjis(std::string_view text)
{
    const Utf8ToSjisTable& table = unitTable();
    std::string result;
    // Shift_JIS is never longer than UTF-8.
    result.reserve(text.size() + 16);
    Sink out(result);
    const uint8_t* p = asBytes(text.data());
    const uint8_t* const end = p + text.size();
    while (p < end) {
        const uint8_t b = *p;
        if (b < 0x80) {
            copyAscii(out, p, end);
            continue;
        }
        out.room();
        const size_t left = size_t(end - p);
        // The common case first: a complete three-byte character.
        if (b >= 0xE0 && b <= 0xEF && left >= 3) {
            const uint8_t c1 = p[1], c2 = p[2];
            const uint8_t low = b == 0xE0 ? 0xA0 : 0x80;
            const uint8_t high = b == 0xED ? 0x9F : 0xBF;
            if (c1 >= low && c1 <= high && (c2 & 0xC0) == 0x80) {
                putSjisUnit(out, uint32_t(b & 0x0F) << 12 | uint32_t(c1 & 0x3F) << 6 | (c2 & 0x3F), table);
                p += 3;
                continue;
            }
        }
        // Continuation bytes after the lead and the range of the first of
        // them (no overlong forms, surrogates or code points past U+10FFFF).
        unsigned more = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        }
        if (!more) {
            out.at()[0] = '?';
            out.advance(1);
            ++p;
            continue;
        }
        uint32_t cp = b & (0x7F >> (more + 1));
        size_t k = 1;
        for (; k <= more && k < left; ++k) {
            const uint8_t c = p[k];
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                break;
            cp = cp << 6 | (c & 0x3F);
        }
        if (k <= more) {
            // Ill-formed, or cut off by the end of the text: one "?" for
            // the part read.
            out.at()[0] = '?';
            out.advance(1);
            p += k;
            continue;
        }
        if (cp <= 0xFFFF) {
            putSjisUnit(out, cp, table);
        } else {
            // Looked up as its two surrogate units.
            cp -= 0x10000;
            putSjisUnit(out, 0xD800 | cp >> 10, table);
            putSjisUnit(out, 0xDC00 | (cp & 0x3FF), table);
        }
        p += k;
    }
    return result;
}

} // namespace tolvane
