#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// A source of glyphs for one face at one pixel size: a font file of the game
// data, a pre-rendered font or an installed face. Codes are those of the
// text's charset (Shift_JIS and EUC-JP raw, lead byte x 256 + trail byte;
// UTF-8 as Unicode scalar values).
class CFont {
public:
    // One glyph, valid until the next call on the same font.
    struct CGlyph {
        const uint8_t* pixels = nullptr;
        // Of the image's left column relative to the pen.
        int left = 0;
        // Of the image's top row below the top of the line box.
        int top = 0;
        int width = 0;
        int height = 0;
        // 1 one byte of coverage per pixel, 4 blue, green, red, alpha, 0 none.
        int kind = 0;
        int pitch = 0;
        int advance = 0;
    };

    CFont();
    virtual ~CFont();

    // face in the engine charset; charset the Windows character set to ask
    // for (128 Shift_JIS). True on failure.
    virtual bool load(const std::string& face, int charset, int size, bool bold, bool italic) = 0;
    virtual int getCharset() const { return m_charset; }
    virtual void setCharset(int charset) { m_charset = charset; }
    // True on failure.
    virtual bool getGlyph(uint32_t code, CGlyph& glyph) = 0;
    // Whether a face is loaded (the loaded size is kept; a size that is a
    // multiple of 256 counts too).
    virtual bool isValid() const { return m_size != 0; }
    virtual int getStrikeoutSize() const { return m_strikeoutSize; }
    virtual int getStrikeoutPosition() const { return m_strikeoutPosition; }
    virtual int getUnderscoreSize() const { return m_underscoreSize; }
    virtual int getUnderscorePosition() const { return m_underscorePosition; }

protected:
    int m_charset;
    int m_size = 0;
    int m_strikeoutSize = 0;
    int m_strikeoutPosition = 0;
    int m_underscoreSize = 0;
    int m_underscorePosition = 0;
};

} // namespace tolvane
