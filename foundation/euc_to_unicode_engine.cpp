/*
 * Decodes EUC to UTF-16 through lookup tables, with ASCII taking a shortcut through putAscii. The
 * returned count leaves out an unfinished sequence at the end.
 */
#include "foundation/euc_to_unicode_engine.h"

#include "foundation/BabelCodec.h"
#include "foundation/BabelTables.h"

namespace tolvane::babel {

size_t euc_to_unicode_engine::convert(const char* text, size_t n)
{
    const uint8_t* p = asBytes(text);
    writer out(m_output);
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            i += out.putAscii(p + i, n - i);
            continue;
        }
        out.room(1);
        int len = scanEuc(p + i, n - i);
        if (len == SEQ_WAIT)
            break;
        // Zero covers both a failed lookup and a bad sequence, and either comes out as "?". A
        // three-byte sequence is looked up without its first byte: 8F B0 A1 uses key 0xB0A1.
        uint32_t u = 0;
        if (len == 2)
            u = euc_to_unicode_table.lookup(uint32_t(b) << 8 | p[i + 1]);
        else if (len == 3)
            u = euc_jisx0212_to_unicode_table.lookup(uint32_t(p[i + 1]) << 8 | p[i + 2]);
        else if (len == 1)
            u = b;
        out.put(u ? char16_t(u) : u'?');
        i += len == SEQ_BAD ? 1 : size_t(len);
    }
    return i;
}

} // namespace tolvane::babel
