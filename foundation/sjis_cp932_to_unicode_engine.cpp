/*
 * Decodes Shift_JIS to UTF-16, sending ASCII through putAscii and the rest through one table keyed
 * by either a single byte or a lead and trail pair. An unfinished pair at the end is left out of
 * the returned count.
 */
#include "foundation/sjis_cp932_to_unicode_engine.h"

#include "foundation/BabelCodec.h"
#include "foundation/BabelTables.h"

namespace tolvane::babel {

size_t sjis_cp932_to_unicode_engine::convert(const char* text, size_t n)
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
        int len = scanSjis(p + i, n - i);
        if (len == SEQ_WAIT)
            break;
        if (len == 2) {
            uint32_t u = sjis_to_unicode_table.lookup(uint32_t(b) << 8 | p[i + 1]);
            out.put(u ? char16_t(u) : u'?');
            // A well-formed pair without a mapping is used up whole and gives one "?", whereas a
            // bad sequence gives up one byte so that the next is scanned afresh.
            i += 2;
        } else if (len == SEQ_BAD) {
            out.put(u'?');
            ++i;
        } else {
            // Half-width katakana from the table; 0x80, 0xA0 and 0xFD-0xFF
            // keep their value.
            uint32_t u = sjis_to_unicode_table.lookup(b);
            out.put(u ? char16_t(u) : char16_t(b));
            ++i;
        }
    }
    return i;
}

} // namespace tolvane::babel
