/*
 * Widens 7-bit bytes unchanged and writes "?" for others, consuming all input with nothing left
 * pending.
 */
#include "foundation/encoding/ansi_to_unicode_engine.h"

namespace tolvane::babel {

size_t ansi_to_unicode_engine::convert(const char* text, size_t n)
{
    writer out(m_output);
    for (size_t i = 0; i < n; ++i) {
        out.room(1);
        uint8_t b = uint8_t(text[i]);
        out.put(b < 0x80 ? char16_t(b) : u'?');
    }
    return n;
}

} // namespace tolvane::babel
