#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// An engine that reads JIS: escape sequences, SO and SI set the mode, which
// lasts across translate calls until clear. A pair of JIS X 0208 or 0212 is
// read only when both bytes are JIS bytes (0x21-0x7E); otherwise the first
// becomes "?" alone. Control bytes pass through unchanged in every mode.
// Derived engines say what each kind of character becomes.
class jis_reading_engine : public bbl_bytes_to_bytes {
protected:
    size_t convert(const from_unit* p, size_t n) override;
    void reset() override;

    // A byte of mode 0, or a control byte.
    virtual void putByte(writer& out, uint8_t b) = 0;
    // A JIS X 0208 pair; returns how many of its bytes were consumed.
    virtual size_t putX0208(writer& out, uint8_t row, uint8_t cell) = 0;
    virtual void putX0212(writer& out, uint8_t row, uint8_t cell) = 0;
    // A byte of mode 2 or 4.
    virtual void putKana(writer& out, uint8_t b) = 0;

private:
    int m_mode = 0;
};

} // namespace tolvane::babel
