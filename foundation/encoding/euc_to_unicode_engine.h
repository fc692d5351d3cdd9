#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// EUC-JP (with 0x8E katakana and 0x8F JIS X 0212) to UTF-16.
class euc_to_unicode_engine final : public bbl_bytes_to_wide {
protected:
    size_t convert(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
