/*
 * Draws characters of a pre-rendered font by loading one image per request from the font's file.
 * load settles the file name, the line measures and the colour mode; getGlyph needs that name,
 * opens the character through a fresh CRenderedFontFile and decodes it into m_glyphSurface, whose
 * rows it hands out. Both return true on failure.
 */
#include "text/CRenderedFont.h"

#include "foundation/CIni.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CSurface.h"
#include "text/CRenderedFontFile.h"

namespace tolvane {

CRenderedFont::CRenderedFont(std::shared_ptr<CImageLoaders> imageLoaders, std::shared_ptr<CFileFactory> fileFactory)
    : m_imageLoaders(std::move(imageLoaders)), m_fileFactory(std::move(fileFactory)),
      m_glyphSurface(CSurface::create())
{
}

CRenderedFont::~CRenderedFont() = default;

// Succeeds at once when the name is the one already loaded. On failure the name, the size and the
// measures keep their old values, so the previous font stays usable.
bool CRenderedFont::load(const std::string& face, int, int size, bool, bool)
{
    const std::string name = face + "_" + std::to_string(size) + ".rft";
    if (name == m_fileName)
        return false;
    auto file = std::make_shared<CRenderedFontFile>(m_fileFactory);
    file->setCharset(m_charset);
    if (!file->openGlyph(name, 0)) {
        // Code 0 is the header of an "rft3" file.
        std::string text(static_cast<size_t>(file->getSize()), '\0');
        text.resize(file->read(text.data(), text.size()));
        file->close();
        CIni ini;
        ini.parse(text);
        m_strikeoutSize = ini.getFontInt("STRIKEOUT_SIZE");
        m_strikeoutPosition = ini.getFontInt("STRIKEOUT_POSITION");
        m_underscoreSize = ini.getFontInt("UNDERSCORE_SIZE");
        m_underscorePosition = ini.getFontInt("UNDERSCORE_POSITION");
        m_color = ini.isFontColor32();
    } else if (!file->openGlyph(name, 65)) {
        // The other formats have no entry for code 0 and so no header to read; 'A' (65) is opened
        // just to show that the file is there and to learn its colour flag.
        m_strikeoutSize = m_strikeoutPosition = m_underscoreSize = m_underscorePosition = 0;
        m_color = file->getColorFlag() != 0;
        file->close();
    } else {
        return true;
    }
    m_fileName = name;
    m_renderedSize = size;
    return false;
}

bool CRenderedFont::getGlyph(uint32_t code, CGlyph& glyph)
{
    if (m_fileName.empty())
        return true;
    auto file = std::make_shared<CRenderedFontFile>(m_fileFactory);
    file->setCharset(m_charset);
    if (file->openGlyph(m_fileName, code)) {
        glyph = CGlyph();
        // Spaces without an image still move the pen: at size 25, code 32 advances (25 + 1) / 2 =
        // 13 and a wide space 25.
        if (code == 32) {
            glyph.advance = (m_renderedSize + 1) / 2;
            return false;
        }
        if ((code == 0x8140 && m_charset == 0) || code == 0x3000) {
            glyph.advance = m_renderedSize;
            return false;
        }
        return true;
    }
    if (!m_imageLoaders || m_imageLoaders->load(m_glyphSurface, file))
        return true;
    // Grey fonts are read a byte a pixel and colour fonts four: an image of
    // the other kind would be read past its rows.
    const int format = m_glyphSurface->getFormat();
    if (format != (m_color ? ISurface::FORMAT_ARGB32 : ISurface::FORMAT_ALPHA8))
        return true;
    glyph = CGlyph();
    // The pixels are not copied: they stay in m_glyphSurface, which the next getGlyph loads over.
    glyph.pixels = m_glyphSurface->getRow(0);
    if (!glyph.pixels)
        return true;
    glyph.width = m_glyphSurface->getWidth();
    glyph.height = m_glyphSurface->getHeight();
    glyph.advance = glyph.width;
    glyph.kind = m_color ? 4 : 1;
    glyph.pitch = m_color ? glyph.width * 4 : glyph.width;
    return false;
}

} // namespace tolvane
