/*
 * Converts Shift_JIS to seven-bit JIS codes and writes each through the inherited emit, naming the
 * mode it belongs to. Replacement "?" are written in ASCII mode, so they can end a run of two-byte
 * text.
 */
#include "foundation/encoding/sjis_to_jis_engine.h"

#include "foundation/encoding/BabelCodec.h"
#include "foundation/encoding/BabelTables.h"

namespace tolvane::babel {

size_t sjis_to_jis_engine::convert(const char* text, size_t n)
{
    writer out(m_output);
    return convertSequences(text, n, scanSjis, [&](const uint8_t* p, int length, size_t) -> size_t {
        uint8_t b = p[0];
        if (length == 1) {
            // Katakana 0xB1 is written as 0x31.
            if (isHalfKanaByte(b))
                emit(out, JIS_KANA, uint8_t(b - 0x80));
            else
                emit(out, JIS_ASCII, b);
            return 1;
        }
        if (length == SEQ_BAD) {
            emit(out, JIS_ASCII, '?');
            return 1;
        }
        if (isSjisUserDefinedLead(b)) {
            emit(out, JIS_ASCII, '?');
            return 2;
        }
        uint32_t jis;
        if (isSjisIbmLead(b))
            jis = sjis_ibm_to_euc_table.lookup(uint32_t(b) << 8 | p[1]) & 0x7F7F;
        else
            jis = sjisToJisCode(b, p[1]);
        if (!jis) {
            emit(out, JIS_ASCII, '?');
            return 1;
        }
        emit(out, JIS_X0208, uint8_t(jis >> 8), uint8_t(jis));
        return 2;
    });
}

} // namespace tolvane::babel
