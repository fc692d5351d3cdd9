/*
 * Recodes Shift_JIS text as 7-bit JIS, handing emit each character together with the set it
 * belongs to. Pairs go through the EUC table or through arithmetic, depending on the lead byte. An
 * unfinished pair at the end is left out of the returned count.
 */
#include "foundation/sjis_to_jis_engine.h"

#include "foundation/BabelCodec.h"
#include "foundation/BabelTables.h"

namespace tolvane::babel {

size_t sjis_to_jis_engine::convert(const char* text, size_t n)
{
    const uint8_t* p = asBytes(text);
    writer out(m_output);
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        int len = scanSjis(p + i, n - i);
        if (len == SEQ_WAIT)
            break;
        if (len == 1) {
            // Half-width katakana moves down into the 7-bit range, so B1 is emitted as 31 in
            // JIS_KANA.
            if (isHalfKanaByte(b))
                emit(out, JIS_KANA, uint8_t(b - 0x80));
            else
                emit(out, JIS_ASCII, b);
            ++i;
            continue;
        }
        if (len == SEQ_BAD) {
            emit(out, JIS_ASCII, '?');
            ++i;
            continue;
        }
        uint8_t trail = p[i + 1];
        if (isSjisUserDefinedLead(b)) {
            emit(out, JIS_ASCII, '?');
            i += 2;
        } else if (isSjisIbmLead(b)) {
            uint32_t euc = sjis_ibm_to_euc_table.lookup(uint32_t(b) << 8 | trail);
            if (euc) {
                // The table yields EUC codes, so the top bit of each byte is cleared to get the
                // JIS code.
                emit(out, JIS_X0208, (euc >> 8) & 0x7F, euc & 0x7F);
                i += 2;
            } else {
                emit(out, JIS_ASCII, '?');
                // The trail byte is not used up here and is scanned again, unlike after a
                // user-defined lead, where both bytes go.
                ++i;
            }
        } else {
            uint16_t jis = sjisToJisCode(b, trail);
            emit(out, JIS_X0208, uint8_t(jis >> 8), uint8_t(jis));
            i += 2;
        }
    }
    return i;
}

} // namespace tolvane::babel
