/*
 * Supplies the output side of jis_reading_engine for Shift_JIS: single bytes pass through,
 * katakana move up by 0x80, and pairs go through a table or jisToSjisCode.
 */
#include "foundation/encoding/jis_to_sjis_engine.h"

#include "foundation/encoding/BabelCodec.h"
#include "foundation/encoding/BabelTables.h"

namespace tolvane::babel {

void jis_to_sjis_engine::putByte(writer& out, uint8_t b)
{
    out.put(char(b));
}

size_t jis_to_sjis_engine::putX0208(writer& out, uint8_t row, uint8_t cell)
{
    // The IBM test and its table work on EUC codes, so 0x30 0x21 is first turned into 0xB0A1.
    uint16_t euc = uint16_t((row | 0x80) << 8 | (cell | 0x80));
    uint32_t sjis = isEucIbmCode(euc) ? euc_ibm_to_sjis_table.lookup(euc) : jisToSjisCode(row, cell);
    if (!sjis) {
        // Two-byte mode pairs its bytes: the whole pair is the one unknown.
        out.put('?');
        return 2;
    }
    out.put(char(sjis >> 8), char(sjis));
    return 2;
}

void jis_to_sjis_engine::putX0212(writer& out, uint8_t, uint8_t)
{
    out.put('?');
}

void jis_to_sjis_engine::putKana(writer& out, uint8_t b)
{
    out.put(char(b + 0x80));
}

} // namespace tolvane::babel
