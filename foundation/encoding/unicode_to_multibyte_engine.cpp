/*
 * Copies runs of ASCII and looks up other units one by one, writing each code without leading zero
 * bytes.
 */
#include "foundation/encoding/unicode_to_multibyte_engine.h"

#include "foundation/encoding/BabelCodec.h"

namespace tolvane::babel {

size_t unicode_to_multibyte_engine::convert(const char16_t* p, size_t n)
{
    writer out(m_output);
    size_t i = 0;
    while (i < n) {
        char16_t u = p[i];
        if (u < 0x80) {
            i += out.putAscii(p + i, n - i);
            continue;
        }
        out.room(3);
        uint32_t code = m_table.lookup(u);
        // 0x8FB0A1 passes all three tests and gives three bytes, 0xB0A1 gives two, and 0 means the
        // unit has no code.
        if (code > 0xFFFF)
            out.put(char(code >> 16));
        if (code > 0xFF)
            out.put(char(code >> 8));
        if (code)
            out.put(char(code));
        else if (!isPrivateUse(u))
            out.put('?');
        ++i;
    }
    return n;
}

} // namespace tolvane::babel
