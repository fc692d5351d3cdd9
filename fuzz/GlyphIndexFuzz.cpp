// A glyph cache dump's "index.dat" over arbitrary bytes, restored beside one
// real page.
#include "graphics/CImageLoaders.h"
#include "graphics/CPng.h"
#include "foundation/CFileFactory.h"
#include "text/CFontRenderer.h"
#include "text/GlyphCache.h"

#include "FuzzImage.h"

#include <vector>

using namespace tolvane;

namespace {

// A 64 x 32 page.
const std::vector<uint8_t>& pagePng()
{
    // Built once and kept for the life of the process, because the files opened on the page hold
    // raw pointers into this vector.
    static const std::vector<uint8_t> png = [] {
        auto surface = CSurface::create();
        surface->allocate(64, 32, ISurface::FORMAT_ARGB32, 0);
        surface->fill(0x80FFFFFF);
        std::vector<uint8_t> out;
        CPng().savePlain(surface, out, 1);
        return out;
    }();
    return png;
}

// "dump/0.png" is the page, "dump/index.dat" the input; nothing else opens.
class DumpFile : public fuzz::InputFile {
public:
    // The base class keeps its pointer and size private, so they are stored again here for clone
    // and open. Reading goes through m_file, not the base's own position.
    DumpFile(const uint8_t* data, size_t size) : InputFile(data, size), m_data(data), m_size(size) {}
    std::shared_ptr<CFile> clone(bool) const override { return std::make_shared<DumpFile>(m_data, m_size); }
    // Returns false on success and true on failure. Each success starts a new InputFile at
    // position 0; a failure leaves the file opened before in place.
    bool open(const std::string& path) override
    {
        if (path == "dump/index.dat") {
            m_file = std::make_shared<fuzz::InputFile>(m_data, m_size);
            return false;
        }
        if (path == "dump/0.png") {
            m_file = std::make_shared<fuzz::InputFile>(pagePng().data(), pagePng().size());
            return false;
        }
        return true;
    }
    size_t read(void* buffer, size_t n) override { return m_file ? m_file->read(buffer, n) : 0; }
    int seek(int64_t offset, int origin) override { return m_file ? m_file->seek(offset, origin) : -1; }
    int64_t tell() override { return m_file ? m_file->tell() : -1; }
    int64_t getSize() override { return m_file ? m_file->getSize() : -1; }
    // Closing with nothing open gives -1, as a second close in a row does.
    int close() override
    {
        const int result = m_file ? 0 : -1;
        m_file.reset();
        return result;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    std::shared_ptr<CFile> m_file;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto loaders = std::make_shared<CImageLoaders>(std::make_shared<CFileFactory>());
    loaders->addLoader(CPng::create());
    // The cache outlives a single run, so glyphs left from the previous input would otherwise be
    // checked along with this one's.
    CFontRenderer::getGlyphCache().clear();
    // The result is ignored because arbitrary bytes may well be refused; what counts is the state
    // of the cache afterwards.
    loadGlyphCache(std::make_shared<DumpFile>(data, size), fuzz::makeFuzzRenderer(), loaders, "dump/");
    for (const auto& [key, glyph] : CFontRenderer::getGlyphCache()) {
        if (!glyph.surface)
            continue;
        // Every restored picture lies on its page.
        const int right = static_cast<int>(glyph.rect.getRight());
        const int bottom = static_cast<int>(glyph.rect.getBottom());
        // Right and bottom are treated as the last pixel inside: on the 64 x 32 page, 63 and 31
        // pass while 64 or 32 traps.
        if (right >= glyph.surface->getWidth() || bottom >= glyph.surface->getHeight() || glyph.rect.getLeft() < 0 ||
            glyph.rect.getTop() < 0)
            __builtin_trap();
    }
    return 0;
}
