#pragma once

#include "foundation/encoding/jis_reading_engine.h"

namespace tolvane::babel {

// JIS to Shift_JIS. JIS X 0212 has no Shift_JIS codes: each of its pairs becomes one "?".
class jis_to_sjis_engine final : public jis_reading_engine {
protected:
    void putByte(writer& out, uint8_t b) override;
    size_t putX0208(writer& out, uint8_t row, uint8_t cell) override;
    void putX0212(writer& out, uint8_t row, uint8_t cell) override;
    void putKana(writer& out, uint8_t b) override;
};

} // namespace tolvane::babel
