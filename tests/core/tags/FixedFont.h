/*
 * Gives text tests a font whose glyphs all share the same pixels and metrics, whatever the
 * character or the size asked for.
 */
#pragma once

#include "text/CFont.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tagtest {

using namespace tolvane;

// Glyphs of 10 x 10 full coverage, each advancing the pen by 10.
class CFixedFont : public CFont {
public:
    bool load(const std::string&, int, int size, bool, bool) override
    {
        m_size = size;
        return false;
    }
    bool getGlyph(uint32_t, CGlyph& glyph) override
    {
        glyph = CGlyph();
        // Points into this font's own buffer, so the font must outlive the glyphs it fills.
        glyph.pixels = m_pixels.data();
        glyph.width = 10;
        glyph.height = 10;
        glyph.pitch = 10;
        glyph.kind = 1;
        glyph.advance = 10;
        return false;
    }

private:
    std::vector<uint8_t> m_pixels = std::vector<uint8_t>(100, 255);
};

} // namespace tagtest
