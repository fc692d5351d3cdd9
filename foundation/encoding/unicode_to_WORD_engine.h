#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// UTF-16 units to UTF-16LE byte pairs.
class unicode_to_WORD_engine final : public bbl_wide_to_bytes {
protected:
    size_t convert(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
