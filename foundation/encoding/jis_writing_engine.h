#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// An engine that writes JIS: it designates each character set by its escape
// sequence before the first character that needs it, and returns to ASCII
// when the text ends.
class jis_writing_engine : public bbl_bytes_to_bytes {
protected:
    // Writes the bytes of one character of `mode`.
    void emit(writer& out, int mode, uint8_t b);
    void emit(writer& out, int mode, uint8_t b1, uint8_t b2);
    void finish(const from_unit* p, size_t n) override;
    void reset() override;

private:
    int m_mode = 0;
};

} // namespace tolvane::babel
