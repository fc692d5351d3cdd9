#pragma once

#include <cstdint>

namespace tolvane::babel {

// A sparse map over 16-bit codes: 256 pages of 8 sub-pages of 32 entries.
// Missing pages and sub-pages are null; an entry of 0 means "no entry".
class bbl_code_table {
public:
    const uint32_t* const* const* pages;

    uint32_t lookup(uint32_t code) const
    {
        if (code >= 0x10000)
            return 0;
        const uint32_t* const* page = pages[code >> 8];
        if (!page)
            return 0;
        const uint32_t* sub = page[(code >> 5) & 7];
        return sub ? sub[code & 31] : 0;
    }
};

} // namespace tolvane::babel
