#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// EUC-JP to Shift_JIS, by row and cell.
class euc_to_sjis_engine final : public bbl_bytes_to_bytes {
protected:
    size_t convert(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
