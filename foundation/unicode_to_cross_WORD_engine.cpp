/*
 * Writes each UTF-16 unit high byte first, so 0x3042 becomes 30 42; the whole input is always used
 * up.
 */
#include "foundation/unicode_to_cross_WORD_engine.h"

namespace tolvane::babel {

size_t unicode_to_cross_WORD_engine::convert(const char16_t* p, size_t n)
{
    writer out(m_output);
    for (size_t i = 0; i < n; ++i) {
        char16_t u = p[i];
        out.room(2);
        out.put(char(u >> 8), char(u & 0xFF));
    }
    return n;
}

} // namespace tolvane::babel
