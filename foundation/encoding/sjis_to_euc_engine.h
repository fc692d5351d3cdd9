#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// Shift_JIS to EUC-JP, by row and cell.
class sjis_to_euc_engine final : public bbl_bytes_to_bytes {
protected:
    size_t convert(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
