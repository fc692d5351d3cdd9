/*
 * Recodes Shift_JIS text as EUC, choosing by lead byte between a "?", a table lookup and
 * arithmetic conversion. The returned count excludes an unfinished pair at the end.
 */
#include "foundation/sjis_to_euc_engine.h"

#include "foundation/BabelCodec.h"
#include "foundation/BabelTables.h"

namespace tolvane::babel {

size_t sjis_to_euc_engine::convert(const char* text, size_t n)
{
    const uint8_t* p = asBytes(text);
    writer out(m_output);
    size_t i = 0;
    while (i < n) {
        out.room(2);
        uint8_t b = p[i];
        int len = scanSjis(p + i, n - i);
        if (len == SEQ_WAIT)
            break;
        if (len == 1) {
            // EUC marks half-width katakana with a prefix, so B1 becomes 8E B1, which still fits
            // the two bytes of room.
            if (isHalfKanaByte(b))
                out.put(char(0x8E));
            out.put(char(b));
            ++i;
            continue;
        }
        if (len == SEQ_BAD) {
            out.put('?');
            ++i;
            continue;
        }
        uint8_t trail = p[i + 1];
        if (isSjisUserDefinedLead(b)) {
            out.put('?');
            i += 2;
        } else if (isSjisIbmLead(b)) {
            uint32_t euc = sjis_ibm_to_euc_table.lookup(uint32_t(b) << 8 | trail);
            if (euc) {
                out.put(char(euc >> 8), char(euc));
                i += 2;
            } else {
                // Without an EUC code the lead alone is used up, and the trail is scanned again as
                // a new start.
                out.put('?');
                ++i;
            }
        } else {
            uint16_t jis = sjisToJisCode(b, trail);
            // EUC is the JIS code with both top bits set: 82 A0 gives JIS 0x2422, then A4 A2.
            out.put(char((jis >> 8) | 0x80), char(jis | 0x80));
            i += 2;
        }
    }
    return i;
}

} // namespace tolvane::babel
