/*
 * Writes characters for engines that produce JIS, with m_mode holding the designated set between
 * calls.
 */
#include "foundation/encoding/jis_writing_engine.h"

#include "foundation/encoding/BabelCodec.h"

namespace tolvane::babel {

void jis_writing_engine::emit(writer& out, int mode, uint8_t b)
{
    out.room(5);
    switchJisMode(out, m_mode, mode);
    out.put(char(b));
}

// The longest escape sequence, that of JIS X 0212, takes four bytes; the pair takes the other two.
void jis_writing_engine::emit(writer& out, int mode, uint8_t b1, uint8_t b2)
{
    out.room(6);
    switchJisMode(out, m_mode, mode);
    out.put(char(b1), char(b2));
}

void jis_writing_engine::finish(const char* p, size_t n)
{
    {
        writer out(m_output);
        out.room(3);
        switchJisMode(out, m_mode, JIS_ASCII);
    }
    // The writer above has drained by now, so these "?" follow the return to ASCII.
    bbl_bytes_to_bytes::finish(p, n);
}

void jis_writing_engine::reset()
{
    m_mode = JIS_ASCII;
}

} // namespace tolvane::babel
