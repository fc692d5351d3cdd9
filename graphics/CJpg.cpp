/*
 * Decodes JPEG data into a surface and encodes a surface to JPEG, through libjpeg. load reads the
 * whole file and passes it to decode, which for a colour and alpha pair compares both headers,
 * decodes the alpha into m_scratch, then decodes the colour straight into the surface's rows and
 * merges the alpha in. save runs encode and copies its buffer out. The helpers return true on
 * failure, and each one that drives libjpeg sets its own jump point before the first library call.
 */
#include "graphics/CJpg.h"

#include "foundation/CFile.h"
#include "graphics/ISurface.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace tolvane {

namespace {

// libjpeg's error exit longjmps back to the setjmp of the function that
// drives the library; no object with a destructor lies in between, and no
// C++ exception ever crosses the C library.
struct ErrorManager {
    // Must stay the first member: onErrorExit turns the library's pointer to it back into a
    // pointer to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onErrorExit(j_common_ptr info)
{
    // libjpeg requires that its error exit does not return, so control leaves through the jump.
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Replaces the default, which prints messages to stderr.
void onMessage(j_common_ptr) {}

void setUpErrors(ErrorManager& errors)
{
    // Fills in the whole table of handlers, so the two replacements have to come after it.
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onErrorExit;
    errors.manager.output_message = onMessage;
}

// Must run between jpeg_read_header, which sets the defaults these lines override, and
// jpeg_start_decompress, which acts on them.
void applyDecodeSettings(jpeg_decompress_struct& info)
{
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.quantize_colors = FALSE;
    info.dither_mode = JDITHER_NONE;
}

bool validSize(JDIMENSION width, JDIMENSION height)
{
    // The upper limit also lets later casts of the sides to int keep their value.
    return width > 0 && height > 0 && width <= JDIMENSION(IImageLoader::MAX_IMAGE_SIDE) &&
           height <= JDIMENSION(IImageLoader::MAX_IMAGE_SIDE);
}

struct Header {
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    int components = 0;
};

// The size and components a JPEG declares; nothing is decoded. True on failure.
bool readHeader(const uint8_t* data, size_t size, Header* header)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    // Zeroed before the jump point is set, so that destroying info does nothing if creating it
    // fails early.
    std::memset(&info, 0, sizeof info);
    setUpErrors(errors);
    info.err = &errors.manager;
    // setjmp returns 0 when first passed; an error in any library call below comes back here with
    // 1.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    header->width = info.image_width;
    header->height = info.image_height;
    header->components = info.num_components;
    jpeg_destroy_decompress(&info);
    return false;
}

// The buffer and its capacity are reached through pointers to CJpg's members, so a buffer grown
// here stays owned by CJpg even when a later error jumps out of decodeAlpha.
struct AlphaImage {
    uint8_t** buffer;
    size_t* capacity;
    JDIMENSION width;
    JDIMENSION height;
};

bool decodeAlpha(const uint8_t* data, size_t size, AlphaImage* image)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    std::memset(&info, 0, sizeof info);
    setUpErrors(errors);
    info.err = &errors.manager;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    applyDecodeSettings(info);
    info.out_color_space = JCS_GRAYSCALE;
    // Checked before the buffer is sized, since the sides come straight from the data.
    if (!validSize(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    const size_t bytes = size_t(info.image_width) * info.image_height;
    // The buffer only grows: after a 640 x 480 image it holds 307200 bytes, and a smaller one
    // reuses it.
    if (*image->capacity < bytes) {
        // Kept apart until it is known to be valid: when realloc fails the old buffer still exists
        // and must not be lost.
        auto* grown = static_cast<uint8_t*>(std::realloc(*image->buffer, bytes));
        if (!grown) {
            jpeg_destroy_decompress(&info);
            return true;
        }
        *image->buffer = grown;
        *image->capacity = bytes;
    }
    jpeg_start_decompress(&info);
    // The output sizes are final only after the start call. Rows advance by output_width while the
    // buffer was sized from image_width, so the two must agree.
    if (info.output_components != 1 || info.output_width != info.image_width ||
        info.output_height != info.image_height) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = *image->buffer + size_t(info.output_scanline) * info.output_width;
        // Advances output_scanline, which ends the loop.
        jpeg_read_scanlines(&info, &row, 1);
    }
    image->width = info.output_width;
    image->height = info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return false;
}

// allocated: the surface already has the picture's size and format.
bool decodeColour(const uint8_t* data, size_t size, ISurface* surface, const AlphaImage* alpha, bool allocated)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    std::memset(&info, 0, sizeof info);
    setUpErrors(errors);
    info.err = &errors.manager;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    applyDecodeSettings(info);
    int format;
    int bpp;
    // Three components become 4-byte B, G, R, filler pixels, one component becomes a byte per
    // pixel. Grey with an alpha image, and other counts such as four-component CMYK, are refused.
    if (info.num_components == 3) {
        info.out_color_space = JCS_EXT_BGRX;
        format = alpha ? ISurface::FORMAT_ARGB32 : ISurface::FORMAT_RGB32;
        bpp = 4;
    } else if (info.num_components == 1 && !alpha) {
        // A grey JPEG is a mask, like a grey PNG.
        info.out_color_space = JCS_GRAYSCALE;
        format = ISurface::FORMAT_ALPHA8;
        bpp = 1;
    } else {
        jpeg_destroy_decompress(&info);
        return true;
    }
    const JDIMENSION width = info.image_width;
    const JDIMENSION height = info.image_height;
    // The order matters: the size is checked before allocate sees it, and the surface is
    // questioned only after allocation. libjpeg writes width * bpp bytes into each row unchecked,
    // so the pitch must hold them.
    if (!validSize(width, height) || (alpha && (alpha->width != width || alpha->height != height)) ||
        (!allocated && surface->allocate(int(width), int(height), format, 0)) || surface->getWidth() != int(width) ||
        surface->getHeight() != int(height) || surface->getFormat() != format ||
        surface->getBytesPerPixel() != bpp || surface->getPitch() < int(width) * bpp) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_start_decompress(&info);
    if (info.output_width != width || info.output_height != height || info.output_components != bpp) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    surface->lock();
    while (info.output_scanline < height) {
        JSAMPROW row = surface->getRow(int(info.output_scanline));
        if (!row) {
            jpeg_destroy_decompress(&info);
            return true;
        }
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // The alpha goes in after the colour because libjpeg writes whole 4-byte pixels and would
    // overwrite it. Pixel 5 of a row gets its alpha in byte 23.
    if (alpha) {
        for (JDIMENSION y = 0; y < height; ++y) {
            uint8_t* row = surface->getRow(int(y));
            const uint8_t* source = *alpha->buffer + size_t(y) * width;
            for (JDIMENSION x = 0; x < width; ++x)
                row[size_t(x) * 4 + 3] = source[x];
        }
    }
    surface->extendEdges();
    return false;
}

// Lives in save's frame, outside the function that sets the jump point, so its values are still
// defined after an error and the buffer can be freed.
struct EncodedOutput {
    unsigned char* data;
    unsigned long size;
};

bool encode(ISurface* surface, int quality, EncodedOutput* out)
{
    jpeg_compress_struct info;
    ErrorManager errors;
    std::memset(&info, 0, sizeof info);
    setUpErrors(errors);
    info.err = &errors.manager;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return true;
    }
    jpeg_create_compress(&info);
    const int width = surface->getWidth();
    const int height = surface->getHeight();
    const bool grey = surface->getFormat() == ISurface::FORMAT_ALPHA8;
    const int bpp = grey ? 1 : 4;
    // A colour surface 100 pixels wide needs a pitch of at least 400, since libjpeg reads that
    // many bytes from each row.
    if (width <= 0 || height <= 0 || surface->getBytesPerPixel() != bpp || surface->getPitch() < width * bpp) {
        jpeg_destroy_compress(&info);
        return true;
    }
    // libjpeg allocates and grows the buffer; out->data always holds its
    // latest one, also after an error.
    jpeg_mem_dest(&info, &out->data, &out->size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = bpp;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    // Needs in_color_space to be set, and sets a default quality itself, so the caller's quality
    // follows it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    surface->lock();
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = surface->getRow(int(info.next_scanline));
        if (!row) {
            jpeg_destroy_compress(&info);
            return true;
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the last bytes and stores the final buffer and size in out; before this out->size is
    // not the encoded length.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return false;
}

} // namespace

CJpg::~CJpg()
{
    // The buffer comes from realloc, so it goes back through free; null is fine.
    std::free(m_scratch);
}

void CJpg::getExtensions(std::vector<std::string>& extensions)
{
    // CImageLoaders compares extensions with case, so both spellings are listed.
    for (const char* extension : {"jpg", "jpeg", "JPG", "JPEG"})
        extensions.push_back(extension);
}

bool CJpg::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    if (!surface || !file)
        return true;
    std::string data;
    if (file->readWhole(data) || data.size() < 2)
        return true;
    return decode(surface, reinterpret_cast<const uint8_t*>(data.data()), data.size(), nullptr, 0);
}

bool CJpg::decode(const std::shared_ptr<ISurface>& surface, const uint8_t* colour, size_t colourSize,
                  const uint8_t* alpha, size_t alphaSize)
{
    // A JPEG begins with the bytes FF D8, so other data is turned away before libjpeg sees it.
    if (!surface || !colour || colourSize <= 1 || colour[0] != 0xFF || colour[1] != 0xD8)
        return true;
    if (!alpha || alphaSize == 0)
        return decodeColour(colour, colourSize, surface.get(), nullptr, false);
    // Both sizes are claims of a few header bytes: a pair that does not
    // match, or a picture the surface cannot hold, is refused before either
    // image is decoded.
    Header colourHeader, alphaHeader;
    if (readHeader(colour, colourSize, &colourHeader) || readHeader(alpha, alphaSize, &alphaHeader) ||
        colourHeader.components != 3 || alphaHeader.components != 1 || alphaHeader.width != colourHeader.width ||
        alphaHeader.height != colourHeader.height || !validSize(colourHeader.width, colourHeader.height))
        return true;
    // A failure after this point leaves the surface at the new size without a finished picture.
    if (surface->allocate(int(colourHeader.width), int(colourHeader.height), ISurface::FORMAT_ARGB32, 0))
        return true;
    AlphaImage image{&m_scratch, &m_scratchCapacity, 0, 0};
    if (decodeAlpha(alpha, alphaSize, &image))
        return true;
    return decodeColour(colour, colourSize, surface.get(), &image, true);
}

size_t CJpg::save(const std::shared_ptr<ISurface>& surface, std::vector<uint8_t>& out, int quality)
{
    if (!surface)
        return 0;
    EncodedOutput encoded{nullptr, 0};
    const bool failed = encode(surface.get(), quality, &encoded);
    if (!failed)
        out.assign(encoded.data, encoded.data + encoded.size);
    // Also runs after a failure, when libjpeg may already have allocated the buffer; out is then
    // left as it was.
    std::free(encoded.data);
    return failed ? 0 : out.size();
}

} // namespace tolvane
