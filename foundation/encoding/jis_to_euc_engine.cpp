/*
 * Supplies the output side of jis_reading_engine for EUC-JP, where a JIS pair is the same two
 * bytes with their high bits set.
 */
#include "foundation/encoding/jis_to_euc_engine.h"

namespace tolvane::babel {

void jis_to_euc_engine::putByte(writer& out, uint8_t b)
{
    out.put(char(b));
}

size_t jis_to_euc_engine::putX0208(writer& out, uint8_t row, uint8_t cell)
{
    out.put(char(row | 0x80), char(cell | 0x80));
    return 2;
}

void jis_to_euc_engine::putX0212(writer& out, uint8_t row, uint8_t cell)
{
    out.put(char(0x8F));
    out.put(char(row | 0x80), char(cell | 0x80));
}

// Katakana 0x31 becomes 0x8E 0xB1.
void jis_to_euc_engine::putKana(writer& out, uint8_t b)
{
    out.put(char(0x8E), char(b + 0x80));
}

} // namespace tolvane::babel
