/*
 * Joins little-endian byte pairs into UTF-16 units, written straight to the engine's output.
 */
#include "foundation/encoding/WORD_to_unicode_engine.h"

#include "foundation/encoding/BabelCodec.h"

namespace tolvane::babel {

size_t WORD_to_unicode_engine::convert(const char* text, size_t n)
{
    writer out(m_output);
    return readBytePairs<false>(text, n, out);
}

} // namespace tolvane::babel
