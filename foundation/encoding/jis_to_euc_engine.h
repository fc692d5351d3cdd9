/*
 * Declares the engine whose put methods receive the characters that jis_reading_engine has split
 * and write them as EUC-JP.
 */
#pragma once

#include "foundation/encoding/jis_reading_engine.h"

namespace tolvane::babel {

// JIS to EUC-JP.
class jis_to_euc_engine final : public jis_reading_engine {
protected:
    void putByte(writer& out, uint8_t b) override;
    size_t putX0208(writer& out, uint8_t row, uint8_t cell) override;
    void putX0212(writer& out, uint8_t row, uint8_t cell) override;
    void putKana(writer& out, uint8_t b) override;
};

} // namespace tolvane::babel
