/*
 * Splits EUC-JP bytes into characters with convertSequences and scanEuc, strips their high bits
 * and hands each one to the inherited emit, which switches the output mode where the character set
 * changes.
 */
#include "foundation/encoding/euc_to_jis_engine.h"

#include "foundation/encoding/BabelCodec.h"

namespace tolvane::babel {

size_t euc_to_jis_engine::convert(const char* text, size_t n)
{
    writer out(m_output);
    return convertSequences(text, n, scanEuc, [&](const uint8_t* p, int length, size_t) -> size_t {
        if (length == 1)
            emit(out, JIS_ASCII, p[0]);
        else if (length == SEQ_BAD)
            emit(out, JIS_ASCII, '?');
        else if (length == 3)
            emit(out, JIS_X0212, p[1] & 0x7F, p[2] & 0x7F);
        else if (p[0] == 0x8E)
            emit(out, JIS_KANA, p[1] & 0x7F);
        else
            emit(out, JIS_X0208, p[0] & 0x7F, p[1] & 0x7F);
        // A malformed sequence gives up one byte, so scanning resumes at the next.
        return length == SEQ_BAD ? 1 : size_t(length);
    });
}

} // namespace tolvane::babel
