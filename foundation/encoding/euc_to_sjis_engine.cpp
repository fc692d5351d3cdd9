/*
 * Rewrites EUC-JP as Shift_JIS one character at a time: katakana lose their 0x8E prefix, two-byte
 * codes go through a table or through jisToSjisCode, and what has no code becomes "?".
 */
#include "foundation/encoding/euc_to_sjis_engine.h"

#include "foundation/encoding/BabelCodec.h"
#include "foundation/encoding/BabelTables.h"

namespace tolvane::babel {

size_t euc_to_sjis_engine::convert(const char* text, size_t n)
{
    writer out(m_output);
    return convertSequences(text, n, scanEuc, [&](const uint8_t* p, int length, size_t) -> size_t {
        // No branch writes more than two bytes, so the unchecked puts below stay inside the
        // buffer.
        out.room(2);
        if (length == 1) {
            out.put(char(p[0]));
            return 1;
        }
        if (length == 2 && p[0] == 0x8E) {
            out.put(char(p[1]));
            return 2;
        }
        if (length != 2) {
            // JIS X 0212 has no Shift_JIS codes.
            out.put('?');
            // A three-byte character is consumed whole, a malformed sequence by its first byte
            // alone.
            return length == 3 ? 3 : 1;
        }
        uint16_t euc = uint16_t(p[0] << 8 | p[1]);
        uint32_t sjis = isEucIbmCode(euc) ? euc_ibm_to_sjis_table.lookup(euc) : jisToSjisCode(p[0] & 0x7F, p[1] & 0x7F);
        if (!sjis) {
            // A complete pair without a character: both bytes are its.
            out.put('?');
            return 2;
        }
        out.put(char(sjis >> 8), char(sjis));
        return 2;
    });
}

} // namespace tolvane::babel
