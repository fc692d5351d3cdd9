#pragma once

#include "foundation/encoding/unicode_to_multibyte_engine.h"

namespace tolvane::babel {

// UTF-16 to EUC-JP (three bytes for JIS X 0212).
class unicode_to_euc_engine final : public unicode_to_multibyte_engine {
public:
    unicode_to_euc_engine();
};

} // namespace tolvane::babel
