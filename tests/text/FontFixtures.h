/*
 * Shared support for the font tests: paths of real fonts, a reader for fixture files, hex and
 * pixel conversion, and a scripted font. A test reads the expected glyphs with readFixture,
 * decodes their hex field with fromHex and compares it with the rows that imageBytes collects from
 * a rendered glyph. FakeFont replaces a real font where a test needs known pictures, refusals or
 * call counts.
 */
#pragma once

#include "text/CFont.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tolvane::test {

inline const std::string FIXTURES = TOLVANE_FONT_FIXTURES;
inline const std::string IPAG = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
inline const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string VLGOTHIC = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";

inline std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    // A dash stands for no bytes, because a field split at blanks cannot be empty.
    if (hex == "-")
        return bytes;
    // The bound drops an odd last digit: "0aff1" gives 0x0A and 0xFF.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The fixture file's lines, split at blanks.
inline std::vector<std::vector<std::string>> readFixture(const std::string& name)
{
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(FIXTURES + "/" + name);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        std::vector<std::string> fields;
        for (std::string w; words >> w;)
            fields.push_back(w);
        if (!fields.empty())
            lines.push_back(std::move(fields));
    }
    return lines;
}

// The glyph's image as rows of width bytes.
inline std::vector<uint8_t> imageBytes(const CFont::CGlyph& g)
{
    std::vector<uint8_t> bytes;
    // Copies width pixels of each row and skips what pitch adds after them. Kind 4 has four bytes
    // a pixel; a null image gives no bytes.
    for (int y = 0; g.pixels && y < g.height; ++y)
        bytes.insert(bytes.end(), g.pixels + static_cast<size_t>(y) * g.pitch,
                     g.pixels + static_cast<size_t>(y) * g.pitch + g.width * (g.kind == 4 ? 4 : 1));
    return bytes;
}

// A font that gives one programmed glyph for every code but those it is told
// to refuse, and counts its calls.
class FakeFont : public CFont {
public:
    bool load(const std::string& face, int, int size, bool, bool) override
    {
        ++loads;
        // True reports failure, as it does in getGlyph.
        if (refuseLoad || face == "refused")
            return true;
        m_size = size;
        return false;
    }
    bool getGlyph(uint32_t code, CGlyph& glyph) override
    {
        ++glyphs;
        if (code == refusedCode)
            return true;
        glyph = this->glyph;
        // The caller's glyph points into this vector, so a later setImage can make that pointer
        // stale.
        if (!pixels.empty())
            glyph.pixels = pixels.data();
        return false;
    }
    void setLines(int underPosition, int underSize, int strikePosition, int strikeSize)
    {
        m_underscorePosition = underPosition;
        m_underscoreSize = underSize;
        m_strikeoutPosition = strikePosition;
        m_strikeoutSize = strikeSize;
    }
    // A kind 1 image of w x h, all of coverage value.
    void setImage(int left, int top, int w, int h, int advance, uint8_t value = 255)
    {
        pixels.assign(static_cast<size_t>(w) * h, value);
        glyph = CGlyph();
        glyph.left = left;
        glyph.top = top;
        glyph.width = w;
        glyph.height = h;
        glyph.pitch = w;
        // Without width there is no picture, only an advance.
        glyph.kind = w > 0 ? 1 : 0;
        glyph.advance = advance;
    }

    CGlyph glyph;
    std::vector<uint8_t> pixels;
    bool refuseLoad = false;
    uint32_t refusedCode = 0xFFFFFFFF;
    int loads = 0;
    int glyphs = 0;
};

} // namespace tolvane::test
