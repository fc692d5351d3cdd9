#pragma once

#include "foundation/encoding/unicode_to_multibyte_engine.h"

namespace tolvane::babel {

// UTF-16 to Shift_JIS with the CP932 extensions.
class unicode_to_sjis_cp932_engine final : public unicode_to_multibyte_engine {
public:
    unicode_to_sjis_cp932_engine();
};

} // namespace tolvane::babel
