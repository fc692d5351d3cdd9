#pragma once

#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// UTF-8 to UTF-16. Only well-formed sequences are characters; each
// ill-formed part (a byte that begins no sequence, or a lead byte with the
// continuation bytes that were still valid) becomes one "?" and consumes only
// its own bytes.
class utf8_to_unicode_engine final : public bbl_bytes_to_wide {
protected:
    size_t convert(const from_unit* p, size_t n) override;
    void finish(const from_unit* p, size_t n) override;
};

} // namespace tolvane::babel
