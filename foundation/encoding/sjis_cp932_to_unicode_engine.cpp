/*
 * Maps each Shift_JIS character to one UTF-16 unit through a table keyed by its one-byte or
 * two-byte code.
 */
#include "foundation/encoding/sjis_cp932_to_unicode_engine.h"

#include "foundation/encoding/BabelCodec.h"
#include "foundation/encoding/BabelTables.h"

namespace tolvane::babel {

size_t sjis_cp932_to_unicode_engine::convert(const char* text, size_t n)
{
    writer out(m_output);
    return convertSequences(text, n, scanSjis, [&](const uint8_t* p, int length, size_t left) -> size_t {
        // putAscii may take many characters at once, so its count is returned in place of length.
        if (p[0] < 0x80)
            return out.putAscii(p, left);
        out.room(1);
        if (length == SEQ_BAD) {
            out.put(u'?');
            return 1;
        }
        if (length == 2) {
            uint32_t u = sjis_to_unicode_table.lookup(uint32_t(p[0]) << 8 | p[1]);
            // A well-formed pair without a mapping is consumed whole and gives one "?", while a
            // malformed one gives up a single byte.
            out.put(u ? char16_t(u) : u'?');
            return 2;
        }
        // Half-width katakana from the table; 0x80, 0xA0 and 0xFD-0xFF keep
        // their value.
        uint32_t u = sjis_to_unicode_table.lookup(p[0]);
        out.put(u ? char16_t(u) : char16_t(p[0]));
        return 1;
    });
}

} // namespace tolvane::babel
