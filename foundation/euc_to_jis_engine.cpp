/*
 * Recodes EUC text as 7-bit JIS by clearing the top bit of each byte and passing emit the
 * character set, so A4 A2 becomes 24 22 in JIS_X0208. An unfinished sequence at the end stays out
 * of the returned count.
 */
#include "foundation/euc_to_jis_engine.h"

#include "foundation/BabelCodec.h"

namespace tolvane::babel {

size_t euc_to_jis_engine::convert(const char* text, size_t n)
{
    const uint8_t* p = asBytes(text);
    writer out(m_output);
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        int len = scanEuc(p + i, n - i);
        if (len == SEQ_WAIT)
            break;
        if (len == 1)
            emit(out, JIS_ASCII, b);
        else if (len == SEQ_BAD)
            emit(out, JIS_ASCII, '?');
        else if (len == 3)
            emit(out, JIS_X0212, p[i + 1] & 0x7F, p[i + 2] & 0x7F);
        else if (b == 0x8E)
            emit(out, JIS_KANA, p[i + 1] & 0x7F);
        else
            emit(out, JIS_X0208, b & 0x7F, p[i + 1] & 0x7F);
        // A bad sequence gives up one byte, so scanning resumes at the very next one.
        i += len == SEQ_BAD ? 1 : size_t(len);
    }
    return i;
}

} // namespace tolvane::babel
