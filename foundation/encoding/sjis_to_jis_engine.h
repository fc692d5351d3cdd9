#pragma once

#include "foundation/encoding/jis_writing_engine.h"

namespace tolvane::babel {

// Shift_JIS to JIS (modes ASCII, JIS X 0208 and katakana).
class sjis_to_jis_engine final : public jis_writing_engine {
protected:
    size_t convert(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
