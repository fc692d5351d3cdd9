#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// JIS to ISO-2022-JP: half-width katakana become full-width JIS X 0208
// characters (a katakana followed by the voiced or semi-voiced mark becomes
// one character); JIS X 0212 and everything else ISO-2022-JP cannot hold
// becomes "?". It reads the same escapes as the other JIS readers and writes
// only ASCII and JIS X 0208.
class jis_to_iso2022jp_engine final : public bbl_bytes_to_bytes {
public:
    jis_to_iso2022jp_engine();

protected:
    size_t convert(const from_unit* p, size_t n) override;
    void finish(const from_unit* p, size_t n) override;
    void reset() override;

private:
    void emit(writer& out, int mode, uint8_t b);
    void emitPair(writer& out, int mode, uint16_t pair);

    int m_inMode = 0;
    int m_outMode = 0;
};

} // namespace tolvane::babel
