/*
 * Turns big-endian byte pairs into UTF-16 units in m_output; an odd last byte is left unconsumed,
 * so 5 bytes return 4.
 */
#include "foundation/cross_WORD_to_unicode_engine.h"

#include "foundation/BabelCodec.h"

namespace tolvane::babel {

size_t cross_WORD_to_unicode_engine::convert(const char* text, size_t n)
{
    const uint8_t* p = asBytes(text);
    writer out(m_output);
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        out.room(1);
        out.put(char16_t(p[i] << 8 | p[i + 1])); // high byte first
    }
    return i;
}

} // namespace tolvane::babel
