/*
 * Converts Shift_JIS to EUC-JP one character at a time: single bytes keep their value, with 0x8E
 * ahead of katakana, and pairs go through the IBM table or sjisToJisCode.
 */
#include "foundation/encoding/sjis_to_euc_engine.h"

#include "foundation/encoding/BabelCodec.h"
#include "foundation/encoding/BabelTables.h"

namespace tolvane::babel {

size_t sjis_to_euc_engine::convert(const char* text, size_t n)
{
    writer out(m_output);
    return convertSequences(text, n, scanSjis, [&](const uint8_t* p, int length, size_t) -> size_t {
        out.room(2);
        uint8_t b = p[0];
        if (length == 1) {
            if (isHalfKanaByte(b))
                out.put(char(0x8E));
            out.put(char(b));
            return 1;
        }
        if (length == SEQ_BAD) {
            out.put('?');
            return 1;
        }
        // Consuming both bytes gives one "?" for each user-defined character.
        if (isSjisUserDefinedLead(b)) {
            out.put('?');
            return 2;
        }
        uint32_t euc;
        if (isSjisIbmLead(b)) {
            euc = sjis_ibm_to_euc_table.lookup(uint32_t(b) << 8 | p[1]);
        } else {
            // Setting both high bits turns a JIS pair into EUC: 0x88 0x9F gives 0x3021, then
            // 0xB0A1.
            euc = sjisToJisCode(b, p[1]) | 0x8080;
        }
        if (!euc) {
            out.put('?');
            return 1;
        }
        out.put(char(euc >> 8), char(euc));
        return 2;
    });
}

} // namespace tolvane::babel
