#pragma once

#include "foundation/encoding/bbl_code_table.h"
#include "foundation/encoding/bbl_translate_engine.h"

namespace tolvane::babel {

// UTF-16 to a multibyte encoding through a table from unit to code: units
// below 0x80 are written as bytes, a code as one to three bytes (high byte
// first); a unit without a code is dropped when it is private-use and
// becomes "?" otherwise. Surrogates are looked up one unit at a time.
class unicode_to_multibyte_engine : public bbl_wide_to_bytes {
protected:
    explicit unicode_to_multibyte_engine(const bbl_code_table& table) : m_table(table) {}
    size_t convert(const from_unit* p, size_t n) override;
    size_t outputBound(size_t n) const override { return 3 * n; }

private:
    const bbl_code_table& m_table;
};

} // namespace tolvane::babel
