#pragma once

#include "text/CFont.h"

#include <memory>
#include <string>

namespace tolvane {

class CFileFactory;
class CImageLoaders;
class CSurface;

// A pre-rendered font: the file face + "_" + size + ".rft" of the game data,
// one image per character (grey coverage, or finished 32-bit colour glyphs).
class CRenderedFont : public CFont {
public:
    CRenderedFont(std::shared_ptr<CImageLoaders> imageLoaders, std::shared_ptr<CFileFactory> fileFactory);
    ~CRenderedFont() override;

    // charset, bold and italic play no part.
    bool load(const std::string& face, int charset, int size, bool bold, bool italic) override;
    bool getGlyph(uint32_t code, CGlyph& glyph) override;

    const std::string& getFileName() const { return m_fileName; }
    int getRenderedSize() const { return m_renderedSize; }
    bool isColor() const { return m_color; }

private:
    std::shared_ptr<CImageLoaders> m_imageLoaders;
    std::shared_ptr<CFileFactory> m_fileFactory;
    std::string m_fileName;
    int m_renderedSize = 0;
    bool m_color = false;
    std::shared_ptr<CSurface> m_glyphSurface;
};

} // namespace tolvane
