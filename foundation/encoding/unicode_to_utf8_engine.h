#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// UTF-16 to UTF-8. A surrogate pair becomes one four-byte sequence; an
// unpaired surrogate, which no UTF-8 sequence may encode, becomes "?".
class unicode_to_utf8_engine final : public bbl_wide_to_bytes {
protected:
    size_t convert(const from_unit* p, size_t n) override;
    size_t outputBound(size_t n) const override { return 3 * n; }
};

} // namespace tolvane::babel
