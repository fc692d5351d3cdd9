/*
 * Turns PNG data into surface pixels and back through libpng, and walks a file's chunks by hand to
 * get its text. Loading tests the start of the file, rewinds it and lets decode pull bytes through
 * readFromFile into the surface's rows. Saving runs the other way, with writeToBuffer collecting
 * the bytes in a growing block that is copied out at the end. load and save own the libpng
 * structures and destroy them after decode or encode returns, whichever way it ended.
 */
#include "graphics/CPng.h"

#include "foundation/CFile.h"
#include "graphics/ISurface.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace tolvane {

namespace {

constexpr png_alloc_size_t MAX_CHUNK_BYTES = 8 * 1024 * 1024;

// libpng reports errors by longjmp to the setjmp in decode() or encode();
// nothing between those and the library has a destructor to skip.
void onError(png_structp png, png_const_charp)
{
    // libpng requires that an error handler does not return, so code that calls png_error needs no
    // exit after it.
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readFromFile(png_structp png, png_bytep data, size_t length)
{
    auto* file = static_cast<CFile*>(png_get_io_ptr(png));
    if (file->read(data, length) != length)
        png_error(png, "unexpected end of file");
}

// Encoded bytes; realloc'd here so that no C++ allocation can throw
// through libpng.
struct OutputBuffer {
    uint8_t* data;
    size_t size;
    size_t capacity;
};

void writeToBuffer(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<OutputBuffer*>(png_get_io_ptr(png));
    // size never exceeds capacity, so the subtraction cannot wrap. Capacity starts at 4096 and
    // doubles until the data fits: a first write of 5000 bytes allocates 8192.
    if (length > out->capacity - out->size) {
        size_t capacity = out->capacity ? out->capacity : 4096;
        while (capacity - out->size < length) {
            if (capacity > SIZE_MAX / 2)
                png_error(png, "output too large");
            capacity *= 2;
        }
        // On failure realloc leaves the old block valid and out->data still points to it, so save
        // can free it after the jump.
        auto* grown = static_cast<uint8_t*>(std::realloc(out->data, capacity));
        if (!grown)
            png_error(png, "out of memory");
        out->data = grown;
        out->capacity = capacity;
    }
    std::memcpy(out->data + out->size, data, length);
    out->size += length;
}

void flushBuffer(png_structp) {}

// True when the surface does not hold the width x height image of the
// format the decoder is about to write.
bool surfaceMismatch(ISurface* surface, uint32_t width, uint32_t height, int format)
{
    // libpng writes width * bpp bytes into each row without knowing the surface, so a smaller row
    // would be overrun; a wider pitch is accepted. A 100-pixel colour row needs a pitch of at
    // least 400.
    const int bpp = format == ISurface::FORMAT_ALPHA8 ? 1 : 4;
    return surface->getWidth() != int(width) || surface->getHeight() != int(height) ||
           surface->getFormat() != format || surface->getBytesPerPixel() != bpp ||
           surface->getPitch() < int(width) * bpp;
}

bool decode(png_structp png, png_infop info, CFile* file, ISurface* surface)
{
    // An error in a later libpng call lands here with a nonzero value and becomes a failure
    // result. The jump is valid only while this call is active.
    if (setjmp(png_jmpbuf(png)))
        return true;
    png_set_read_fn(png, file, readFromFile);
    png_set_user_limits(png, IImageLoader::MAX_IMAGE_SIDE, IImageLoader::MAX_IMAGE_SIDE);
    // Only IHDR, PLTE, tRNS, IDAT and IEND matter here. libpng would
    // allocate what another chunk's length claims (up to 2 GiB) before
    // reading it; skipped chunks are read through without that.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    int format;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        // Grey images are masks: the grey value becomes the alpha byte.
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        format = ISurface::FORMAT_ALPHA8;
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        format = ISurface::FORMAT_RGB32;
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        png_set_palette_to_rgb(png);
        png_bytep alpha = nullptr;
        int count = 0;
        // A palette image has transparency only through a tRNS chunk with at least one entry;
        // without it the fourth byte is a constant 0xFF.
        if (png_get_valid(png, info, PNG_INFO_tRNS) && png_get_tRNS(png, info, &alpha, &count, nullptr) && count > 0) {
            png_set_tRNS_to_alpha(png);
            format = ISurface::FORMAT_ARGB32;
        } else {
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            format = ISurface::FORMAT_RGB32;
        }
        break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        format = ISurface::FORMAT_ARGB32;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        format = ISurface::FORMAT_ARGB32;
        break;
    default:
        return true;
    }
    if (depth == 16)
        png_set_strip_16(png);
    // Colour surfaces hold blue first, then green, red and the fourth byte, while PNG stores red
    // first.
    if (format != ISurface::FORMAT_ALPHA8)
        png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t bpp = format == ISurface::FORMAT_ALPHA8 ? 1 : 4;
    // The row size is tested after png_read_update_info, which applies the transforms to it: a
    // 100-pixel RGB row goes from 300 bytes to 400. Any other size would mean that the chosen
    // format and the transforms disagree.
    if (width == 0 || height == 0 || width > uint32_t(IImageLoader::MAX_IMAGE_SIDE) ||
        height > uint32_t(IImageLoader::MAX_IMAGE_SIDE) || png_get_rowbytes(png, info) != size_t(width) * bpp)
        return true;
    if (surface->allocate(int(width), int(height), format, 0) || surfaceMismatch(surface, width, height, format))
        return true;
    surface->lock();
    // An interlaced image takes seven passes, each visiting every row and adding pixels to those
    // already there, so rows must keep their content between passes. Other images take one.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_bytep row = surface->getRow(int(y));
            if (!row)
                return true;
            png_read_row(png, row, nullptr);
        }
    }
    // Reading on to IEND makes a file that is cut off after its pixels fail too.
    png_read_end(png, nullptr);
    surface->extendEdges();
    return false;
}

bool encode(png_structp png, png_infop info, OutputBuffer* out, ISurface* surface, int level, png_text* texts,
            int textCount)
{
    if (setjmp(png_jmpbuf(png)))
        return true;
    png_set_write_fn(png, out, writeToBuffer, flushBuffer);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, level);
    const int format = surface->getFormat();
    const int colourType = format == ISurface::FORMAT_RGB32    ? PNG_COLOR_TYPE_RGB
                           : format == ISurface::FORMAT_ARGB32 ? PNG_COLOR_TYPE_RGB_ALPHA
                                                               : PNG_COLOR_TYPE_GRAY;
    const int width = surface->getWidth();
    const int height = surface->getHeight();
    const int bpp = colourType == PNG_COLOR_TYPE_GRAY ? 1 : 4;
    if (width <= 0 || height <= 0 || surface->getBytesPerPixel() != bpp || surface->getPitch() < width * bpp)
        return true;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (textCount > 0)
        png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    // These transforms come after png_write_info, which sets up the row layout they alter. On
    // writing, the filler drops the fourth byte, so the bytes 10, 20, 30, 0 go out as 30, 20, 10.
    if (colourType != PNG_COLOR_TYPE_GRAY)
        png_set_bgr(png);
    if (colourType == PNG_COLOR_TYPE_RGB)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    surface->lock();
    for (int y = 0; y < height; ++y) {
        png_bytep row = surface->getRow(y);
        if (!row)
            return true;
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return false;
}

} // namespace

void CPng::getExtensions(std::vector<std::string>& extensions)
{
    extensions.push_back("png");
    extensions.push_back("PNG");
}

bool CPng::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    if (!surface || !file)
        return true;
    uint8_t head[16];
    // Sixteen bytes cover the 8-byte signature, the first chunk's length and, at offset 12, its
    // type, which must be IHDR.
    if (file->seek(0, 0) != 0 || file->read(head, sizeof head) != sizeof head)
        return true;
    static const uint8_t signature[4] = {0x89, 'P', 'N', 'G'};
    if (std::memcmp(head, signature, 4) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return true;
    // libpng reads and checks the full signature itself, so it must start at byte 0 again.
    if (file->seek(0, 0) != 0)
        return true;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png)
        return true;
    png_infop info = png_create_info_struct(png);
    const bool failed = !info || decode(png, info, file.get(), surface.get());
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return failed;
}

bool CPng::loadComments(const std::shared_ptr<CFile>& file, std::map<std::string, std::string>& comments)
{
    if (!file || file->seek(0, 0) != 0)
        return true;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[8];
    if (file->read(head, 8) != 8 || std::memcmp(head, signature, 8) != 0)
        return true;
    const int64_t size = file->getSize();
    int64_t position = 8;
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte checksum,
    // which is skipped unchecked. position follows the file offset so that the length can be held
    // against the bytes left.
    for (;;) {
        if (file->read(head, 8) != 8)
            return true;
        position += 8;
        const uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            return false;
        // A length past the file would skip or allocate beyond it.
        if (size < 0 || int64_t(length) + 4 > size - position)
            return true;
        if (std::memcmp(head + 4, "tEXt", 4) == 0) {
            std::string data(length, '\0');
            if (file->read(data.data(), length) != length)
                return true;
            // The first zero byte parts the keyword from the text; data without one becomes a
            // keyword with empty text.
            const size_t zero = data.find('\0');
            if (zero == std::string::npos)
                comments[data] = std::string();
            else
                comments[data.substr(0, zero)] = data.substr(zero + 1);
            if (file->seek(4, 1) != 0)
                return true;
        } else if (file->seek(int64_t(length) + 4, 1) != 0) {
            return true;
        }
        position += int64_t(length) + 4;
    }
}

bool CPng::save(const std::shared_ptr<ISurface>& surface, std::vector<uint8_t>& out, int level,
                const std::map<std::string, std::string>& texts)
{
    out.clear();
    if (!surface)
        return true;
    // The entries point into the strings of texts, which must stay unchanged until encode returns.
    // The vector lives here rather than in encode, so a jump does not pass over its destructor.
    std::vector<png_text> entries;
    entries.reserve(texts.size());
    for (const auto& [key, value] : texts) {
        png_text entry{};
        entry.compression = PNG_TEXT_COMPRESSION_NONE;
        entry.key = const_cast<char*>(key.c_str());
        entry.text = const_cast<char*>(value.c_str());
        entry.text_length = value.size();
        entries.push_back(entry);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png)
        return true;
    png_infop info = png_create_info_struct(png);
    OutputBuffer buffer{nullptr, 0, 0};
    const bool failed = !info || encode(png, info, &buffer, surface.get(), level, entries.data(), int(entries.size()));
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // out is filled only after success, so a failure leaves it empty.
    if (!failed)
        out.assign(buffer.data, buffer.data + buffer.size);
    std::free(buffer.data);
    return failed;
}

bool CPng::savePlain(const std::shared_ptr<ISurface>& surface, std::vector<uint8_t>& out, int level)
{
    return save(surface, out, level, {});
}

} // namespace tolvane
