// Decoding a 1920x1080 PNG and JPEG through the engine's loaders against the
// same libraries driven directly with the same settings, and the cost of a
// main-thread bind of a cached image while the loader thread decodes a 4K
// picture.
#include "foundation/CFile.h"
#include "foundation/CFileFactory.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CJpg.h"
#include "graphics/CPng.h"
#include "graphics/CSurface.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/IGraphicsRenderer.h"
#include "tests/graphics/MemoryRenderer.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

using namespace tolvane;

namespace {

// A picture with smooth areas and detail, like a background painting.
std::shared_ptr<CSurface> picture(int width, int height, int format)
{
    auto surface = CSurface::create();
    surface->allocate(width, height, format, 0);
    // A fixed seed makes the picture, and so the encoded data, the same in every run.
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface->getRow(y);
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 32 bits, and the top four bits give a grain of 0 to 15.
            // The first pixel gets 3554416254 >> 28 = 13.
            noise = noise * 1103515245u + 12345u;
            const int grain = int(noise >> 28);
            // The gradient reaches 254 at the right edge of a 1920 wide picture, so the grain can
            // carry it past 255; the cast then wraps to a small value, which adds some hard
            // specks.
            row[x * 4 + 0] = uint8_t((x * 255) / width + grain);
            row[x * 4 + 1] = uint8_t((y * 255) / height + grain);
            // Squares of 64 pixels alternate between 0 and 128, with a fine pattern of 0 to 63 on
            // top, so the sum stays at or below 191.
            row[x * 4 + 2] = uint8_t(((x / 64 + y / 64) % 2) * 128 + (x * y) % 64);
            // Alpha moves between 255 and 192 along the diagonals, so the PNG has a fourth channel
            // that is not constant.
            row[x * 4 + 3] = uint8_t(255 - ((x + y) % 256) / 4);
        }
    }
    return surface;
}

const std::vector<uint8_t>& pngData()
{
    // Encoded once, on first use, and shared: our loader and libpng decode the very same bytes.
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> out;
        CPng().savePlain(picture(1920, 1080, ISurface::FORMAT_ARGB32), out, 6);
        return out;
    }();
    return data;
}

const std::vector<uint8_t>& jpegData()
{
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> out;
        // RGB32 here instead of the PNG's ARGB32, as JPEG carries no alpha.
        CJpg().save(picture(1920, 1080, ISurface::FORMAT_RGB32), out, 90);
        return out;
    }();
    return data;
}

class MemoryFile : public CFile {
public:
    explicit MemoryFile(const std::vector<uint8_t>& data) : m_data(data) {}
    size_t read(void* buffer, size_t n) override
    {
        // A read past the end is shortened, down to 0 bytes at the end. The subtraction needs
        // m_position to stay within the data.
        n = std::min(n, m_data.size() - m_position);
        std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        return n;
    }
    int seek(int64_t offset, int origin) override
    {
        // Origin 0 is absolute and anything else counts from the current position; seeking from
        // the end is not supported. The target is not range checked, so it must lie inside the
        // data.
        m_position = size_t(origin == 0 ? offset : int64_t(m_position) + offset);
        return 0;
    }
    int64_t getSize() override { return int64_t(m_data.size()); }

private:
    // A reference, not a copy, so the vector must outlive the file; pngData's static does.
    const std::vector<uint8_t>& m_data;
    size_t m_position = 0;
};

void BM_PngOurs(benchmark::State& state)
{
    const auto& data = pngData();
    CPng png;
    auto surface = CSurface::create();
    for (auto _ : state) {
        // A new MemoryFile per iteration starts at position 0 again, while the surface is reused.
        // load returns true on failure.
        if (png.load(surface, std::make_shared<MemoryFile>(data)))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface->getRow(0));
    }
    // The rate counts decoded pixels, 1920 * 1080 * 4 = 8,294,400 bytes an iteration, not the
    // compressed input, so it can be compared with the direct decoders.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
}

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void readPngSource(png_structp png, png_bytep out, size_t n)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // libpng expects exactly n bytes or no return at all: png_error jumps back to the setjmp in
    // decodePngDirect.
    if (n > source->size - source->position)
        png_error(png, "short");
    std::memcpy(out, source->data + source->position, n);
    source->position += n;
}

// libpng with the same transformations, into one buffer of rows.
bool decodePngDirect(PngSource* source, uint8_t* pixels, png_bytep* rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Errors in the calls below come back here with a nonzero value. The jump runs no destructors,
    // so this function holds only plain C data and takes its buffers from the caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    png_set_read_fn(png, source, readPngSource);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_bgr(png);
    // Must follow the transformations and precede png_get_rowbytes, which otherwise would report
    // the row size of the file's format, not of the output.
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t pitch = png_get_rowbytes(png, info);
    // libpng writes straight into the caller's buffer through these pointers. At 1920 pixels of
    // four bytes the pitch is 7680, and 1080 rows fill the buffer exactly.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + y * pitch;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
}

void BM_PngLibpngDirect(benchmark::State& state)
{
    const auto& data = pngData();
    // Allocated once outside the loop, so that the direct decode is not charged for memory.
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4);
    std::vector<png_bytep> rows(1080);
    for (auto _ : state) {
        PngSource source{data.data(), data.size(), 0};
        if (decodePngDirect(&source, pixels.data(), rows.data()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
}

void BM_JpegOurs(benchmark::State& state)
{
    const auto& data = jpegData();
    CJpg jpg;
    auto surface = CSurface::create();
    for (auto _ : state) {
        if (jpg.decode(surface, data.data(), data.size(), nullptr, 0))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface->getRow(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
}

struct JpegErrors {
    // Has to stay the first member: jpegErrorExit casts libjpeg's pointer to this field back to
    // the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info)
{
    // libjpeg's default handler ends the process, and a replacement must not return, so this jumps
    // to decodeJpegDirect.
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// djpeg's "-dct fast -nosmooth -dither none" into one buffer.
bool decodeJpegDirect(const std::vector<uint8_t>* data, uint8_t* pixels)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    // Set after jpeg_std_error, which fills in the default handlers and would overwrite it.
    errors.manager.error_exit = jpegErrorExit;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data->data(), data->size());
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header resets the decompression parameters to defaults, so the settings go between
    // it and jpeg_start_decompress.
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.dither_mode = JDITHER_NONE;
    // A libjpeg-turbo extension: four bytes a pixel in blue, green, red order, which is why the
    // pitch below is width * 4.
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    const size_t pitch = size_t(info.output_width) * 4;
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the next
    // row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + info.output_scanline * pitch;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return false;
}

void BM_JpegLibjpegDirect(benchmark::State& state)
{
    const auto& data = jpegData();
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4);
    for (auto _ : state) {
        if (decodeJpegDirect(&data, pixels.data()))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
}

// Bind and release of a cached image, timed alone, while the loader thread
// keeps decoding a 3840x2160 PNG from disk.
void BM_CachedBindDuring4kDecode(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "tolvane-image-bench";
    fs::create_directories(folder);
    const std::string big = (folder / "4k.png").string();
    const std::string small = (folder / "small.png").string();
    for (const auto& [path, width, height] : {std::tuple{big, 3840, 2160}, std::tuple{small, 640, 360}}) {
        std::vector<uint8_t> encoded;
        CPng().savePlain(picture(width, height, ISurface::FORMAT_ARGB32), encoded, 6);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(encoded.data(), 1, encoded.size(), f);
        std::fclose(f);
    }
    auto loaders = std::make_shared<CImageLoaders>(std::make_shared<CFileFactory>());
    loaders->addLoader(CPng::create());
    CSurfaceManager manager(std::make_shared<tolvane::test::MemoryRenderer>(), loaders, -1);
    // Loads the small image once and lets it go, so that the timed calls find it in the cache.
    manager.releaseBySurface(manager.getSurface(small));
    int decodes = 0;
    int64_t overlapped = 0;
    for (auto _ : state) {
        // Once the big picture is no longer loading, it is released, dropped from the cache and
        // requested again; without the drop the request could be met from the cache and nothing
        // would be decoded. All this comes before the clock starts.
        if (!manager.isLoading(big)) {
            manager.releaseSurface(big);
            manager.dropCached(big);
            manager.getSurface(big, 1);
            ++decodes;
        }
        const auto start = std::chrono::steady_clock::now();
        auto surface = manager.getSurface(small);
        manager.releaseBySurface(surface);
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        // Looked up after the clock stops, so it counts the binds after which the decode was still
        // running: 19,000 of 20,000 would report 0.95. A low value means the timings say little
        // about contention.
        overlapped += manager.isLoading(big) ? 1 : 0;
        if (!surface)
            state.SkipWithError("cached image missing");
    }
    state.counters["4k_decodes"] = decodes;
    state.counters["binds_during_decode"] = double(overlapped) / double(state.iterations());
    // The worker is stopped before the folder is removed, as it may still be reading the big
    // picture.
    manager.stopWorker();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace

BENCHMARK(BM_PngOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpngDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibjpegDirect)->Unit(benchmark::kMillisecond);
// Manual time covers only microseconds of each turn, so a fixed count keeps the framework from
// choosing a very large one.
BENCHMARK(BM_CachedBindDuring4kDecode)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);
