/*
 * Writes UTF-16 units as byte pairs through writeBytePairs, whose false argument selects low byte
 * first.
 */
#include "foundation/encoding/unicode_to_WORD_engine.h"

#include "foundation/encoding/BabelCodec.h"

namespace tolvane::babel {

size_t unicode_to_WORD_engine::convert(const char16_t* p, size_t n)
{
    writer out(m_output);
    return writeBytePairs<false>(p, n, out);
}

} // namespace tolvane::babel
