#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// 7-bit text to UTF-16; bytes of 0x80 and above are not characters.
class ansi_to_unicode_engine final : public bbl_bytes_to_wide {
protected:
    size_t convert(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
