/*
 * Dumps the shared glyph cache to numbered page images plus an index, and restores it from such a
 * dump. Many glyphs can share a page, so the save first numbers each distinct surface and the
 * index names pages by that number. The load therefore reads the pages first and the index second,
 * turning each number back into a surface. Both sides must keep the same field order, since the
 * index holds no field names.
 */
#include "text/GlyphCache.h"

#include "foundation/CBinaryStream.h"
#include "foundation/CFile.h"
#include "foundation/CSerializer.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CPng.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"
#include "text/CFontRenderer.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace tolvane {

namespace {

// Face length, the eight key integers, the page, seven floats.
constexpr uint32_t ENTRY_BYTES = 4 + 8 * 4 + 4 + 7 * 4;

// True on failure. The short-circuit calls fclose even after a short write, and its result counts
// because buffered bytes may reach the disk only then.
bool writeFile(const std::string& path, const void* data, size_t size, int charset)
{
    std::FILE* out = nullptr;
    if (createFileWithDirectories(path, &out, charset) || !out)
        return true;
    bool failed = std::fwrite(data, 1, size, out) != size;
    failed |= std::fclose(out) != 0;
    return failed;
}

} // namespace

void saveGlyphCache(const std::string& directory, bool utf8)
{
    const int charset = utf8 ? CHARSET_UTF8 : CHARSET_SHIFT_JIS;
    const CFontRenderer::GlyphCache& cache = CFontRenderer::getGlyphCache();

    // emplace succeeds only on the first sight of a surface, and pages.size() is read before the
    // push, so a page's number equals its place in pages.
    std::unordered_map<const ISurface*, uint32_t> numbers;
    std::vector<std::shared_ptr<ISurface>> pages;
    for (const auto& [key, glyph] : cache) {
        if (glyph.surface && numbers.emplace(glyph.surface.get(), static_cast<uint32_t>(pages.size())).second)
            pages.push_back(glyph.surface);
    }

    CPng png;
    std::vector<uint8_t> encoded;
    encoded.reserve(102400);
    for (size_t n = 0; n < pages.size(); ++n) {
        // A page that cannot be encoded leaves a gap instead of shifting the later numbers, which
        // the index below relies on.
        if (png.save(pages[n], encoded, -1, {}))
            continue;
        writeFile(directory + std::to_string(n) + ".png", encoded.data(), encoded.size(), charset);
    }

    CSerializer archive;
    archive.setSequential(true);
    uint32_t count = 0;
    // Counts by the same test the writing loop uses to skip glyphs, so the count matches the
    // entries that follow.
    for (const auto& entry : cache)
        count += entry.second.surface != nullptr;
    archive.writeInt32(count);
    for (const auto& [key, glyph] : cache) {
        if (!glyph.surface)
            continue;
        archive.writeString(key.face);
        for (int32_t v : {key.size, key.shadow, key.outline, key.color, key.shadowColor, key.outlineColor, key.flags,
                          key.code})
            archive.writeInt32(v);
        archive.writeInt32(numbers[glyph.surface.get()]);
        for (float v : {glyph.offsetX, glyph.offsetY, glyph.advance, glyph.rect.getLeft(), glyph.rect.getTop(),
                        glyph.rect.getRight(), glyph.rect.getBottom()})
            archive.writeFloat(v);
    }
    std::shared_ptr<CMemory> bytes = archive.finish();
    writeFile(directory + "index.dat", bytes->getData(), bytes->getSize(), charset);
}

void loadGlyphCache(const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer,
                    const std::shared_ptr<CImageLoaders>& imageLoaders, const std::string& directory)
{
    if (!file)
        return;
    std::vector<std::shared_ptr<ISurface>> pages;
    for (uint32_t n = 0; renderer && imageLoaders; ++n) {
        // The given file serves only to make clones, so its own state is not used for reading.
        // open returns true on failure, which is how the walk ends after the last page.
        std::shared_ptr<CFile> page = file->clone(false);
        if (!page || page->open(directory + std::to_string(n) + ".png"))
            break;
        std::shared_ptr<ISurface> surface = renderer->createSurface();
        bool failed = !surface || imageLoaders->load(surface, page);
        page->close();
        if (failed)
            break;
        pages.push_back(std::move(surface));
    }

    std::shared_ptr<CFile> index = file->clone(false);
    if (!index || index->open(directory + "index.dat"))
        return;
    const int64_t size = index->getSize();
    // The bounds keep the cast to uint32_t below from changing the size.
    if (size <= 0 || size > 0x7FFFFFFF) {
        index->close();
        return;
    }
    std::shared_ptr<CMemory> data = makeMemory(static_cast<uint32_t>(size));
    const size_t got = index->read(data->getData(), data->getSize());
    index->close();
    if (got != data->getSize())
        return;

    CSerializer archive;
    if (archive.load(data))
        return;
    archive.setSequential(true);
    archive.setPosition(0);
    uint32_t count = 0;
    if (archive.readInt32(count))
        return;
    const auto remaining = [&] { return archive.getStream()->getRemaining(); };
    // An entry with an empty face takes 68 bytes, so a count larger than the data ends the loop
    // here instead of running on.
    for (uint32_t i = 0; i < count && remaining() >= ENTRY_BYTES; ++i) {
        CFontRenderer::CCharKey key;
        if (archive.readString(key.face))
            return;
        uint32_t page = 0;
        float numbers[7];
        bool shortRead = false;
        // The reads are joined with |= so that one test after the last field covers them all. A
        // short read returns, keeping the entries restored so far.
        for (int32_t* v : {&key.size, &key.shadow, &key.outline, &key.color, &key.shadowColor, &key.outlineColor,
                           &key.flags, &key.code})
            shortRead |= archive.readInt32(*v);
        shortRead |= archive.readInt32(page);
        for (float& v : numbers)
            shortRead |= archive.readFloat(v);
        if (shortRead)
            return;

        // Checked only after the whole entry is read, so that continue leaves the stream at the
        // next entry.
        bool finite = true;
        for (float v : numbers)
            finite &= std::isfinite(v);
        if (!finite)
            continue;
        const float left = numbers[3], top = numbers[4], right = numbers[5], bottom = numbers[6];
        // A page number past the loaded pages gives null, and the entry comes back with its
        // metrics but no picture.
        std::shared_ptr<ISurface> surface = page < pages.size() ? pages[page] : nullptr;
        // Right and bottom are inclusive: on a page 256 wide, 255 is the last right edge accepted.
        // Without a page only a negative width or height is refused, so left 0 with right -1
        // passes as empty.
        if (surface) {
            // A picture must lie on its page.
            if (!(left >= 0 && top >= 0 && right >= left && bottom >= top &&
                  right < static_cast<float>(surface->getWidth()) && bottom < static_cast<float>(surface->getHeight())))
                continue;
        } else if (!(right - left + 1 >= 0 && bottom - top + 1 >= 0)) {
            continue;
        }
        CFontRenderer::CCharSurface& entry = findOrCreateCharSurface(key);
        entry.surface = std::move(surface);
        entry.offsetX = numbers[0];
        entry.offsetY = numbers[1];
        entry.advance = numbers[2];
        // Turns the inclusive edges into a width and height: left 10 and right 19 give a width of
        // 10.
        entry.rect = TRect<float>(left, top, right - left + 1, bottom - top + 1);
    }
}

} // namespace tolvane
