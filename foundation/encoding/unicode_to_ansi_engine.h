#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// UTF-16 to 7-bit text.
class unicode_to_ansi_engine final : public bbl_wide_to_bytes {
protected:
    size_t convert(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
