/*
 * Writes each UTF-16 unit low byte first, so 0x3042 becomes 42 30; surrogates pass through
 * unpaired or not.
 */
#include "foundation/unicode_to_WORD_engine.h"

namespace tolvane::babel {

size_t unicode_to_WORD_engine::convert(const char16_t* p, size_t n)
{
    writer out(m_output);
    for (size_t i = 0; i < n; ++i) {
        char16_t u = p[i];
        out.room(2);
        out.put(char(u & 0xFF), char(u >> 8));
    }
    return n;
}

} // namespace tolvane::babel
