#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// UTF-16BE byte pairs to UTF-16 units.
class cross_WORD_to_unicode_engine final : public bbl_bytes_to_wide {
protected:
    size_t convert(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
