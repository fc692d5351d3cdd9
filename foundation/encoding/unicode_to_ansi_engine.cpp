/*
 * Keeps units below 0x80, drops private-use units and turns others into "?". It consumes the whole
 * input, so nothing is left for finish.
 */
#include "foundation/encoding/unicode_to_ansi_engine.h"

#include "foundation/encoding/BabelCodec.h"

namespace tolvane::babel {

size_t unicode_to_ansi_engine::convert(const char16_t* p, size_t n)
{
    writer out(m_output);
    for (size_t i = 0; i < n; ++i) {
        out.room(1);
        char16_t u = p[i];
        if (u < 0x80)
            out.put(char(u));
        else if (!isPrivateUse(u))
            out.put('?');
    }
    return n;
}

} // namespace tolvane::babel
