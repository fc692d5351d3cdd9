/*
 * Tests writing the glyph cache to disk and reading it back. The fixture renders text through
 * CFontRenderer, which fills a cache shared by all renderers. saveGlyphCache turns its pages into
 * numbered PNG files and its entries into index.dat, and loadGlyphCache rebuilds the entries from
 * them with the given renderer and image loaders. The tests compare the dump with the cache,
 * compare restored pixels with the originals, and try a missing page and damaged indexes. Because
 * the cache outlives its renderers, it is cleared before each test and before loads that must
 * start empty.
 */
#include "FontFixtures.h"

#include "foundation/CFile.h"
#include "foundation/CFileFactory.h"
#include "foundation/CSerializer.h"
#include "foundation/EngineCharset.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CPng.h"
#include "tests/graphics/MemoryRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CFreeTypeFont.h"
#include "text/GlyphCache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Returns what the command prints to its standard output, or an empty string if it cannot be
// started. Reading continues until fread delivers nothing, so the output may be longer than the
// buffer.
std::string run(const std::string& command)
{
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The picture's pixels, row after row.
std::string pictureBytes(const CFontRenderer::CCharSurface& glyph)
{
    std::string bytes;
    // Glyphs share a page, and rect is the place of this one on it. At four bytes a pixel, a row
    // of the glyph begins left * 4 bytes into the row of the page.
    const int left = static_cast<int>(glyph.rect.getLeft()), top = static_cast<int>(glyph.rect.getTop());
    for (int y = 0; y < static_cast<int>(glyph.rect.getHeight()); ++y)
        bytes.append(reinterpret_cast<const char*>(glyph.surface->getRow(top + y) + left * 4),
                     static_cast<size_t>(glyph.rect.getWidth()) * 4);
    return bytes;
}

class GlyphCacheDump : public testing::Test {
protected:
    void SetUp() override
    {
        CFontRenderer::getGlyphCache().clear();
        gpu = std::make_shared<MemoryRenderer>();
        auto factory = std::make_shared<CFileFactory>();
        loaders = std::make_shared<CImageLoaders>(factory);
        loaders->addLoader(CPng::create());
        // The process id separates the directories of test runs that overlap in time.
        dir = std::filesystem::temp_directory_path() / ("tolvane_glyphs_" + std::to_string(getpid()));
        // Only removes leftovers. saveGlyphCache creates the directory when it writes.
        std::filesystem::remove_all(dir);
        // File names are appended to the prefix as they are, so it has to end with the separator.
        prefix = dir.string() + "/";
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        setEngineCharset(CHARSET_SHIFT_JIS);
    }

    // Outlined, shadowed, underlined IPAGothic text at 32 pixels, and large
    // pictures that fill more than one page.
    void renderText()
    {
        auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFile>());
        // Font and renderer each have a charset, and both must be UTF-8: the renderer uses its own
        // to read codes from the text, the font to find their glyphs.
        font->setCharset(CHARSET_UTF8);
        CFontRenderer renderer({font}, gpu);
        renderer.setCharset(CHARSET_UTF8);
        ASSERT_FALSE(renderer.setFont(IPAG, 32, false, false));
        renderer.setOutline(2);
        renderer.setShadow(2);
        const std::string text = "影付きの縁取り文字 Outline";
        for (size_t i = 0; i < text.size();) {
            const uint32_t code = renderer.getCharCode(std::string_view(text).substr(i));
            renderer.render(code, 0xFFFFFF, 0x202020, 0x3050C0);
            // The text holds only ASCII and characters of three UTF-8 bytes, so the code alone
            // gives the step. A character of two or four bytes would break this loop.
            i += code < 0x80 ? 1 : 3;
        }
        renderer.setUnderline(true);
        renderer.render(0x7DDA, 0xFFE080, 0x000000, 0x802000);

        auto big = std::make_shared<FakeFont>();
        big->setImage(0, 0, 200, 200, 200, 200);
        CFontRenderer large({big}, gpu);
        ASSERT_FALSE(large.setFont("big", 200, false, false));
        // Six different codes give six separate entries. Their pictures of 200 by 200 pixels need
        // two pages, which the other tests count on.
        for (uint32_t code = 'a'; code < 'a' + 6; ++code)
            large.render(code, 0x00FF00, 0, 0);
    }

    std::shared_ptr<MemoryRenderer> gpu;
    std::shared_ptr<CImageLoaders> loaders;
    std::filesystem::path dir;
    std::string prefix;
};

TEST_F(GlyphCacheDump, PagesAndIndexAgreeWithTheCache)
{
    renderText();
    const CFontRenderer::GlyphCache& cache = CFontRenderer::getGlyphCache();
    saveGlyphCache(prefix, true);
    // One page of 32-pixel text, two of the large pictures.
    for (int n = 0; n < 3; ++n) {
        const std::string page = prefix + std::to_string(n) + ".png";
        ASSERT_TRUE(std::filesystem::exists(page)) << n;
        // A separate tool judges the PNG files, so an error common to the program's own writer and
        // reader would not go unnoticed.
        EXPECT_EQ(std::system(("pngcheck -q " + page + " > /dev/null").c_str()), 0) << page;
    }
    // There must be no fourth page, so the numbering runs from 0 without extra files.
    EXPECT_FALSE(std::filesystem::exists(prefix + "3.png"));

    // The index is decoded by a script and not by loadGlyphCache, which makes this a check of the
    // file format itself.
    const std::string listing = run("/usr/bin/python3 " TOLVANE_SOURCE_DIR "/tests/text/read_glyph_index.py " +
                                    prefix + "index.dat");
    std::istringstream lines(listing);
    size_t count = 0;
    lines >> count;
    // The script prints the number of entries first, then the fields of each entry in the order
    // read below.
    EXPECT_EQ(count, cache.size());
    std::map<int, const ISurface*> pages;
    for (size_t i = 0; i < count; ++i) {
        std::string face;
        CFontRenderer::CCharKey key;
        uint32_t page;
        float numbers[7];
        lines >> face >> key.size >> key.shadow >> key.outline >> key.color >> key.shadowColor >>
            key.outlineColor >> key.flags >> key.code >> page;
        for (float& v : numbers)
            lines >> v;
        // The face arrives as hex, so blanks or Japanese bytes in it cannot upset the splitting
        // into words. The temporary vectors live until the end of this statement, long enough for
        // the copy.
        key.face = std::string(reinterpret_cast<const char*>(fromHex(face).data()), fromHex(face).size());
        auto it = cache.find(key);
        ASSERT_NE(it, cache.end()) << face << " " << key.code;
        const CFontRenderer::CCharSurface& glyph = it->second;
        EXPECT_EQ(numbers[0], glyph.offsetX);
        EXPECT_EQ(numbers[1], glyph.offsetY);
        EXPECT_EQ(numbers[2], glyph.advance);
        EXPECT_EQ(numbers[3], glyph.rect.getLeft());
        EXPECT_EQ(numbers[4], glyph.rect.getTop());
        // The index stores the right and bottom edges, not width and height.
        EXPECT_EQ(numbers[5], glyph.rect.getRight());
        EXPECT_EQ(numbers[6], glyph.rect.getBottom());
        // One number for each page surface, the same surface for each number.
        auto [known, fresh] = pages.emplace(page, glyph.surface.get());
        // The map keeps the first surface seen for a number, so a second surface under the same
        // number fails here.
        EXPECT_EQ(known->second, glyph.surface.get());
    }
    EXPECT_EQ(pages.size(), 3u);
}

TEST_F(GlyphCacheDump, ARestoreIntoAnEmptiedCacheEqualsIt)
{
    renderText();
    std::map<std::pair<std::string, int32_t>, std::pair<CFontRenderer::CCharSurface, std::string>> before;
    // Pixels are copied out before the cache is cleared. Face and code are enough as a key here,
    // because renderText gives no character two styles.
    for (const auto& [key, glyph] : CFontRenderer::getGlyphCache())
        before[{key.face, key.code}] = {glyph, pictureBytes(glyph)};
    const CFontRenderer::GlyphCache original = CFontRenderer::getGlyphCache();
    saveGlyphCache(prefix, true);

    // The second round starts from an emptied cache again and shows that the files can be loaded
    // more than once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CFontRenderer::getGlyphCache().clear();
        loadGlyphCache(std::make_shared<CFile>(), gpu, loaders, prefix);
        const CFontRenderer::GlyphCache& restored = CFontRenderer::getGlyphCache();
        ASSERT_EQ(restored.size(), original.size());
        for (const auto& [key, glyph] : restored) {
            ASSERT_EQ(original.count(key), 1u);
            const auto& [old, bytes] = before[{key.face, key.code}];
            EXPECT_EQ(glyph.offsetX, old.offsetX);
            EXPECT_EQ(glyph.offsetY, old.offsetY);
            EXPECT_EQ(glyph.advance, old.advance);
            EXPECT_EQ(glyph.rect.getLeft(), old.rect.getLeft());
            EXPECT_EQ(glyph.rect.getWidth(), old.rect.getWidth());
            EXPECT_EQ(glyph.rect.getBottom(), old.rect.getBottom());
            ASSERT_TRUE(glyph.surface);
            // The restored surfaces are new objects, so the pictures are compared by content and
            // not by pointer.
            EXPECT_EQ(pictureBytes(glyph), bytes);
        }
    }
    // Restoring over a full cache replaces by key: nothing is added.
    loadGlyphCache(std::make_shared<CFile>(), gpu, loaders, prefix);
    EXPECT_EQ(CFontRenderer::getGlyphCache().size(), original.size());
}

TEST_F(GlyphCacheDump, AMissingPageLeavesItsEntriesWithoutPicture)
{
    renderText();
    saveGlyphCache(prefix, true);
    std::filesystem::remove(prefix + "1.png");
    const size_t total = CFontRenderer::getGlyphCache().size();
    CFontRenderer::getGlyphCache().clear();
    loadGlyphCache(std::make_shared<CFile>(), gpu, loaders, prefix);
    size_t withPicture = 0;
    std::set<const ISurface*> surfaces;
    for (const auto& [key, glyph] : CFontRenderer::getGlyphCache()) {
        // Entries of a page that was not loaded stay in the cache with a null surface, and the set
        // below counts that null as one member.
        withPicture += glyph.surface != nullptr;
        surfaces.insert(glyph.surface.get());
    }
    EXPECT_EQ(CFontRenderer::getGlyphCache().size(), total);
    EXPECT_LT(withPicture, total);
    EXPECT_GT(withPicture, 0u);
    // Page 2 is still on disk, yet its entries have no picture either: pages are taken in
    // sequence, and the first missing number ends it. What remains is page 0 and null.
    EXPECT_EQ(surfaces.size(), 2u) << "page 0 and none";

    // Without its index nothing changes.
    std::filesystem::remove(prefix + "index.dat");
    CFontRenderer::getGlyphCache().clear();
    loadGlyphCache(std::make_shared<CFile>(), gpu, loaders, prefix);
    EXPECT_TRUE(CFontRenderer::getGlyphCache().empty());
}

TEST_F(GlyphCacheDump, AnEmptyCacheDumpsOnlyAnEmptyIndex)
{
    saveGlyphCache(prefix, false);
    EXPECT_FALSE(std::filesystem::exists(prefix + "0.png"));
    // The index is written even without entries and holds just the count 0.
    EXPECT_EQ(run("/usr/bin/python3 " TOLVANE_SOURCE_DIR "/tests/text/read_glyph_index.py " + prefix + "index.dat"),
              "0\n");
}

TEST_F(GlyphCacheDump, ACorruptIndexKeepsOnlyItsSoundEntries)
{
    // One page of 512 x 512.
    auto page = CSurface::create();
    ASSERT_FALSE(page->allocate(512, 512, ISurface::FORMAT_ARGB32, 0));
    std::vector<uint8_t> png;
    ASSERT_FALSE(CPng().save(page, png, -1, {}));
    // Nothing has been saved in this test, so the directory must be made by hand.
    std::filesystem::create_directories(dir);
    std::ofstream(prefix + "0.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Entry {
        int32_t code;
        uint32_t page;
        // The order is offsetX, offsetY, advance, left, top, right, bottom. Entry 4 ends at 520,
        // outside the page of 512; entry 5 starts at -1; entry 6 has its right edge 10 before its
        // left edge 20.
        float numbers[7];
        bool kept;
    } entries[] = {
        {1, 0, {0, 0, 10, 0, 0, 9, 9}, true},
        {2, 0, {nan, 0, 10, 0, 0, 9, 9}, false},
        {3, 0, {0, 0, inf, 0, 0, 9, 9}, false},
        {4, 0, {0, 0, 10, 500, 0, 520, 9}, false},
        {5, 0, {0, 0, 10, -1, 0, 9, 9}, false},
        {6, 0, {0, 0, 10, 20, 20, 10, 30}, false},
        {7, 9, {0, 0, 10, 0, 0, 9, 9}, true}, // no such page: kept without picture
        {8, 0, {1, 2, 10, 100, 200, 111, 222}, true},
    };
    CSerializer archive;
    archive.setSequential(true);
    // The count promises 1000 entries more than follow, so the loader has to stop where the data
    // ends and not trust the number.
    archive.writeInt32(static_cast<uint32_t>(std::size(entries)) + 1000);
    for (const Entry& e : entries) {
        archive.writeString("face");
        // Size, shadow, outline, the three colours and the flags, in the order of CCharKey. The
        // code follows separately.
        for (int32_t v : {24, 0, 0, 0, 0, 0, 0})
            archive.writeInt32(v);
        archive.writeInt32(e.code);
        archive.writeInt32(e.page);
        for (float v : e.numbers)
            archive.writeFloat(v);
    }
    // Then an entry whose face length claims more than is left.
    archive.writeInt32(0x7FFFFFF0u);
    std::shared_ptr<CMemory> bytes = archive.finish();
    std::ofstream(prefix + "index.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->getData()), bytes->getSize());

    loadGlyphCache(std::make_shared<CFile>(), gpu, loaders, prefix);
    const auto& cache = CFontRenderer::getGlyphCache();
    for (const Entry& e : entries) {
        CFontRenderer::CCharKey key{"face", 24, 0, 0, 0, 0, 0, 0, e.code};
        SCOPED_TRACE(e.code);
        auto it = cache.find(key);
        // An entry that is refused must not stop the load: the sound entry 8 comes after several
        // bad ones.
        ASSERT_EQ(it != cache.end(), e.kept);
        if (e.kept) {
            EXPECT_EQ(it->second.surface != nullptr, e.page == 0);
        }
    }
    // Entries 1, 7 and 8 remain; the broken one at the end adds nothing.
    EXPECT_EQ(cache.size(), 3u);
    const auto& last = cache.at({"face", 24, 0, 0, 0, 0, 0, 0, 8});
    // Both edges belong to the rectangle: 100 to 111 is 12 pixels wide and 200 to 222 is 23 high.
    EXPECT_EQ(last.rect.getWidth(), 12);
    EXPECT_EQ(last.rect.getHeight(), 23);
    EXPECT_EQ(last.offsetY, 2);

    // Truncated anywhere, the index never reads past its bytes.
    std::string whole(reinterpret_cast<const char*>(bytes->getData()), bytes->getSize());
    // Steps of 7 bytes let the cuts fall at each possible offset within the four-byte fields. The
    // first cut leaves an empty file.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        CFontRenderer::getGlyphCache().clear();
        std::ofstream(prefix + "index.dat", std::ios::binary | std::ios::trunc).write(whole.data(), cut);
        loadGlyphCache(std::make_shared<CFile>(), gpu, loaders, prefix);
        // A shorter index can only lose entries, so the three sound ones are the upper limit.
        EXPECT_LE(CFontRenderer::getGlyphCache().size(), 3u);
    }
}

} // namespace
