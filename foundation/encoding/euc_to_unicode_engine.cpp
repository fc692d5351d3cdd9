/*
 * Turns EUC-JP into UTF-16 by table lookup, one unit for each character, and copies runs of ASCII
 * in bulk.
 */
#include "foundation/encoding/euc_to_unicode_engine.h"

#include "foundation/encoding/BabelCodec.h"
#include "foundation/encoding/BabelTables.h"

namespace tolvane::babel {

size_t euc_to_unicode_engine::convert(const char* text, size_t n)
{
    writer out(m_output);
    return convertSequences(text, n, scanEuc, [&](const uint8_t* p, int length, size_t left) -> size_t {
        if (p[0] < 0x80)
            return out.putAscii(p, left);
        out.room(1);
        uint32_t u = 0;
        if (length == 2)
            u = euc_to_unicode_table.lookup(uint32_t(p[0]) << 8 | p[1]);
        else if (length == 3)
            u = euc_jisx0212_to_unicode_table.lookup(uint32_t(p[1]) << 8 | p[2]);
        else if (length == 1)
            u = p[0];
        // Zero stands both for a malformed sequence and for a code without an entry. A NUL byte is
        // not affected, since putAscii has already taken it.
        out.put(u ? char16_t(u) : u'?');
        return length == SEQ_BAD ? 1 : size_t(length);
    });
}

} // namespace tolvane::babel
