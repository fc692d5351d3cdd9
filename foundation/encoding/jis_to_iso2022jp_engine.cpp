/*
 * Reads JIS and writes ISO-2022-JP with two independent modes: m_inMode follows the shifts in the
 * input, m_outMode the set last designated in the output. convert interprets each byte by the
 * input mode and passes the result to emit or emitPair, which switch the output mode before
 * writing. Both modes last across translate calls; finish writes a held-back katakana and returns
 * the output to ASCII.
 */
#include "foundation/encoding/jis_to_iso2022jp_engine.h"

#include "foundation/encoding/BabelCodec.h"
#include "foundation/encoding/BabelTables.h"
#include "foundation/Encoding.h"

namespace tolvane::babel {

namespace {

bool isKanaMode(int mode)
{
    return mode == JIS_KANA || mode == JIS_KANA_SO;
}

// Callers check this range before they use b - 0x21 as an index into half_kana_to_full_table.
bool isKanaByte(uint8_t b)
{
    return b >= 0x21 && b <= 0x5F;
}

} // namespace

jis_to_iso2022jp_engine::jis_to_iso2022jp_engine()
{
    initBabelTables();
}

// Escape sequences for ASCII and JIS X 0208 take three bytes, which leaves the fourth for the
// character.
void jis_to_iso2022jp_engine::emit(writer& out, int mode, uint8_t b)
{
    out.room(4);
    switchJisMode(out, m_outMode, mode);
    out.put(char(b));
}

void jis_to_iso2022jp_engine::emitPair(writer& out, int mode, uint16_t pair)
{
    out.room(5);
    switchJisMode(out, m_outMode, mode);
    out.put(char(pair >> 8), char(pair & 0xFF));
}

size_t jis_to_iso2022jp_engine::convert(const char* text, size_t n)
{
    const uint8_t* p = asBytes(text);
    writer out(m_output);
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        size_t left = n - i;
        int shift = readJisShift(p + i, left, m_inMode);
        if (shift == SEQ_WAIT)
            break;
        if (shift > 0) {
            i += size_t(shift);
            continue;
        }
        if (isJisControl(b)) {
            // Line ends and other controls are ASCII: the two-byte set
            // never stays designated across them.
            emit(out, JIS_ASCII, b);
            ++i;
        } else if (m_inMode == JIS_ASCII) {
            emit(out, JIS_ASCII, b);
            ++i;
        } else if (isKanaMode(m_inMode)) {
            if (!isKanaByte(b)) {
                emit(out, JIS_ASCII, '?');
                ++i;
                continue;
            }
            uint16_t voiced = half_kana_voiced_map[b];
            uint16_t semivoiced = half_kana_semivoiced_map[b];
            if (voiced && left < 2)
                break; // the voiced mark may follow
            // For example, 0x36 0x5E (ka and the voiced mark) becomes the single character ga. The
            // semi-voiced test below reads p[i + 1] without a bound of its own: it relies on such
            // katakana having a voiced form too, so that the wait above covers them.
            if (voiced && p[i + 1] == 0x5E) {
                emitPair(out, JIS_X0208, voiced);
                i += 2;
            } else if (semivoiced && p[i + 1] == 0x5F) {
                emitPair(out, JIS_X0208, semivoiced);
                i += 2;
            } else {
                emitPair(out, JIS_X0208, half_kana_to_full_table[b - 0x21]);
                ++i;
            }
        } else {
            int len = scanJisPair(p + i, left);
            if (len == SEQ_WAIT)
                break;
            if (len == SEQ_BAD) {
                emit(out, JIS_ASCII, '?');
                ++i;
            } else if (m_inMode == JIS_X0208) {
                emitPair(out, JIS_X0208, uint16_t(b << 8 | p[i + 1]));
                i += 2;
            } else {
                emit(out, JIS_ASCII, '?'); // JIS X 0212 is not ISO-2022-JP
                i += 2;
            }
        }
    }
    return i;
}

void jis_to_iso2022jp_engine::finish(const char* p, size_t n)
{
    {
        // The inner block ends the writer's life, and so drains it, before the base class appends
        // to m_output directly; otherwise the "?" would land ahead of the buffered bytes.
        writer out(m_output);
        // A single katakana is left when it was waiting for a mark. None can follow now, so it is
        // written alone, and n = 0 keeps the base class from adding a "?" for it.
        if (n == 1 && isKanaMode(m_inMode) && isKanaByte(uint8_t(p[0]))) {
            emitPair(out, JIS_X0208, half_kana_to_full_table[uint8_t(p[0]) - 0x21]);
            n = 0;
        }
        out.room(3);
        switchJisMode(out, m_outMode, JIS_ASCII);
    }
    bbl_bytes_to_bytes::finish(p, n);
}

void jis_to_iso2022jp_engine::reset()
{
    m_inMode = JIS_ASCII;
    m_outMode = JIS_ASCII;
}

} // namespace tolvane::babel
