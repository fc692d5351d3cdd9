/*
 * Recodes EUC text as Shift_JIS, one scanned sequence at a time, and returns how many bytes it
 * used; an unfinished sequence at the end is not counted.
 */
#include "foundation/euc_to_sjis_engine.h"

#include "foundation/BabelCodec.h"
#include "foundation/BabelTables.h"

namespace tolvane::babel {

size_t euc_to_sjis_engine::convert(const char* text, size_t n)
{
    const uint8_t* p = asBytes(text);
    writer out(m_output);
    size_t i = 0;
    while (i < n) {
        out.room(2);
        uint8_t b = p[i];
        int len = scanEuc(p + i, n - i);
        if (len == SEQ_WAIT)
            break;
        if (len == 1) {
            out.put(char(b));
            ++i;
        } else if (len == 2 && b == 0x8E) {
            // Shift_JIS needs no kana prefix, so 8E B1 becomes the single byte B1.
            out.put(char(p[i + 1]));
            i += 2;
        } else if (len == 2) {
            uint16_t euc = uint16_t(b << 8 | p[i + 1]);
            uint32_t sjis = isEucIbmCode(euc) ? euc_ibm_to_sjis_table.lookup(euc)
                                              : jisToSjisCode(b & 0x7F, p[i + 1] & 0x7F);
            // Zero means no Shift_JIS code. Then just the first byte is used up, and the second is
            // scanned again as a possible start.
            if (sjis) {
                out.put(char(sjis >> 8), char(sjis));
                i += 2;
            } else {
                out.put('?');
                ++i;
            }
        } else {
            // JIS X 0212 has no Shift_JIS codes.
            out.put('?');
            i += len == 3 ? 3 : 1;
        }
    }
    return i;
}

} // namespace tolvane::babel
