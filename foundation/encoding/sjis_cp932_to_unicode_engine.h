#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// Shift_JIS with the CP932 extensions to UTF-16.
class sjis_cp932_to_unicode_engine final : public bbl_bytes_to_wide {
protected:
    size_t convert(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
