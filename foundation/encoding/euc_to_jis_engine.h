#pragma once

#include "foundation/encoding/jis_writing_engine.h"

namespace tolvane::babel {

// EUC-JP to JIS (modes ASCII, JIS X 0208, katakana and JIS X 0212).
class euc_to_jis_engine final : public jis_writing_engine {
protected:
    size_t convert(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
