/*
 * Walks JIS bytes under the current mode: shift sequences change m_mode and give no output, while
 * characters go to the put methods of the derived engine. convert stops before an incomplete
 * sequence, which then stays in the input buffer for the next call.
 */
#include "foundation/encoding/jis_reading_engine.h"

#include "foundation/encoding/BabelCodec.h"

namespace tolvane::babel {

size_t jis_reading_engine::convert(const char* text, size_t n)
{
    const uint8_t* p = asBytes(text);
    writer out(m_output);
    size_t i = 0;
    while (i < n) {
        // The put methods rely on this room and do not check it themselves.
        out.room(4);
        uint8_t b = p[i];
        size_t left = n - i;
        int shift = readJisShift(p + i, left, m_mode);
        if (shift == SEQ_WAIT)
            break;
        if (shift > 0) {
            i += size_t(shift);
            continue;
        }
        // Controls are tested before the mode, so a line end inside two-byte text is not taken for
        // half of a pair.
        if (m_mode == JIS_ASCII || isJisControl(b)) {
            putByte(out, b);
            ++i;
            continue;
        }
        if (m_mode == JIS_KANA || m_mode == JIS_KANA_SO) {
            if (m_mode == JIS_KANA_SO && left < 2)
                break;
            putKana(out, b);
            ++i;
            continue;
        }
        int len = scanJisPair(p + i, left);
        if (m_mode == JIS_X0212 && len != SEQ_BAD && left <= 2)
            len = SEQ_WAIT;
        if (len == SEQ_WAIT)
            break;
        if (len == SEQ_BAD) {
            out.put('?');
            ++i;
        } else if (m_mode == JIS_X0208) {
            i += putX0208(out, b, p[i + 1]);
        } else {
            putX0212(out, b, p[i + 1]);
            i += 2;
        }
    }
    return i;
}

void jis_reading_engine::reset()
{
    m_mode = JIS_ASCII;
}

} // namespace tolvane::babel
