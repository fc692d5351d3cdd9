// A pre-rendered ".rft" font over arbitrary bytes: its header, index and
// images through the font and the glyph renderer with outline and shadow.
#include "foundation/CFileFactory.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CPng.h"
#include "text/CFontRenderer.h"
#include "text/CRenderedFont.h"

#include "FuzzImage.h"

using namespace tolvane;

namespace {

const char* const NAME = "fuzzed_24.rft";

// Opens only the font's name, as the input.
class FontFile : public fuzz::InputFile {
public:
    FontFile(const uint8_t* data, size_t size) : InputFile(data, size), m_data(data), m_size(size) {}
    std::shared_ptr<CFile> clone(bool) const override { return std::make_shared<FontFile>(m_data, m_size); }
    bool open(const std::string& path) override { return path != NAME; }

private:
    const uint8_t* m_data;
    size_t m_size;
};

class Factory : public CFileFactory {
public:
    Factory(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    std::shared_ptr<CFile> create() override { return std::make_shared<FontFile>(m_data, m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto factory = std::make_shared<Factory>(data, size);
    auto loaders = std::make_shared<CImageLoaders>(factory);
    loaders->addLoader(CPng::create());
    auto font = std::make_shared<CRenderedFont>(loaders, factory);
    font->setCharset(size > 4 && (data[4] & 1) ? 2 : 0);
    CFontRenderer renderer({font}, fuzz::makeFuzzRenderer());
    renderer.setCharset(font->getCharset());
    if (renderer.setFont("fuzzed", 24, false, false))
        return 0;
    renderer.setUnderline(size > 5 && (data[5] & 1));
    renderer.setStrikeout(size > 5 && (data[5] & 2));
    renderer.setOutline(1);
    renderer.setShadow(1);
    // The process-wide cache keeps every glyph: emptied, so that each input
    // is drawn and the pictures of earlier ones do not pile up.
    CFontRenderer::getGlyphCache().clear();
    for (uint32_t code : {0x21u, 0x41u, 0x20u, 0x82A0u, 0x8140u, 0x3042u, 0xFFFFu, 0x1F600u})
        renderer.render(code, 0xFFFFFF, 0x000000, 0x808080);
    return 0;
}
