/*
 * Turns decoded pictures into BGRA rows by one of two routes, chosen afresh for each picture in
 * convert. The direct route, convertPlanes, works out chroma terms once for two rows and adds luma
 * to them, with vector loops first and scalar loops for what they leave. The other route keeps a
 * libswscale context between pictures. The scalar, SSE2 and AVX2 loops repeat the same arithmetic,
 * so a change to one belongs in all of them, or the bytes would depend on width and processor.
 */
#include "platform/CMovieDecoderConverter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/BgraPixels.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace tolvane {

namespace {

// libswscale's BT.601 limited-range terms: each sample times 8, less its
// offset, times a factor, the high 16 bits of the product kept; a channel is
// the luma term plus its chroma terms, saturated to a byte.
constexpr int kLumaOffset = 16 * 8;
constexpr int kChromaOffset = 128 * 8;
// With these factors luma 16 gives 0 and luma 235 gives (1880 - 128) * 9539 >> 16 = 255. Chroma
// 128 gives 0 in every chroma term, which leaves grey.
constexpr int kLuma = 9539;
constexpr int kBlueU = 16525;
constexpr int kGreenU = -3209;
constexpr int kGreenV = -6660;
constexpr int kRedV = 13075;

inline int term(int sample, int offset, int factor)
{
    // The shift rounds towards minus infinity, as the vector high multiply does: luma 0 gives -128
    // * 9539 >> 16 = -19, not -18. A division would round the other way and part from the SSE2 and
    // AVX2 loops.
    return (int(int16_t(sample * 8 - offset)) * factor) >> 16;
}

inline uint8_t saturate(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The chroma terms of one chroma row, samples [first, end).
void chromaTerms(const uint8_t* u, const uint8_t* v, int first, int end, int16_t* blue, int16_t* green,
                 int16_t* red)
{
    for (int j = first; j < end; ++j) {
        blue[j] = int16_t(term(u[j], kChromaOffset, kBlueU));
        // Each product is shifted before the sum. With u and v both 127 the two terms are 0 and 0,
        // while shifting the summed products would give 1.
        green[j] = int16_t(term(u[j], kChromaOffset, kGreenU) + term(v[j], kChromaOffset, kGreenV));
        red[j] = int16_t(term(v[j], kChromaOffset, kRedV));
    }
}

void pixels(const uint8_t* y, const int16_t* blue, const int16_t* green, const int16_t* red, int first, int end,
            uint8_t* out)
{
    for (int k = first; k < end; ++k) {
        const int l = term(y[k], kLumaOffset, kLuma);
        // Two neighbouring pixels share a chroma sample. The index counts from the row's start, so
        // the pointers passed in must not be advanced to first.
        const int j = k / 2;
        const uint8_t pixel[4] = {saturate(l + blue[j]), saturate(l + green[j]), saturate(l + red[j]), 255};
        std::memcpy(out + size_t(k) * 4, pixel, 4);
    }
}

#if defined(__SSE2__)
// Eight chroma samples at a time.
int chromaTermsSse2(const uint8_t* u, const uint8_t* v, int count, int16_t* blue, int16_t* green, int16_t* red)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i offset = _mm_set1_epi16(kChromaOffset);
    int j = 0;
    // Stops before a load would pass count and returns the samples done, a multiple of 8;
    // chromaTerms takes the rest.
    for (; j + 8 <= count; j += 8) {
        const __m128i uu = _mm_sub_epi16(
            _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + j)), zero), 3),
            offset);
        const __m128i vv = _mm_sub_epi16(
            _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + j)), zero), 3),
            offset);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + j), _mm_mulhi_epi16(uu, _mm_set1_epi16(kBlueU)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(green + j),
                         _mm_add_epi16(_mm_mulhi_epi16(uu, _mm_set1_epi16(kGreenU)),
                                       _mm_mulhi_epi16(vv, _mm_set1_epi16(kGreenV))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(red + j), _mm_mulhi_epi16(vv, _mm_set1_epi16(kRedV)));
    }
    return j;
}

// Sixteen pixels at a time.
int pixelsSse2(const uint8_t* y, const int16_t* blue, const int16_t* green, const int16_t* red, int width,
               uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i offset = _mm_set1_epi16(kLumaOffset);
    const __m128i factor = _mm_set1_epi16(kLuma);
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    int k = 0;
    for (; k + 16 <= width; k += 16) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k));
        const __m128i low =
            _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(luma, zero), 3), offset), factor);
        const __m128i high =
            _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(_mm_unpackhi_epi8(luma, zero), 3), offset), factor);
        storeBgra16(out + size_t(k) * 4, low, high, blue + k / 2, green + k / 2, red + k / 2, opaque);
    }
    return k;
}

#if defined(__x86_64__) || defined(__i386__)
#define TOLVANE_MOVIE_AVX2 1
// Thirty-two pixels at a time where the processor has AVX2.
__attribute__((target("avx2"))) int pixelsAvx2(const uint8_t* y, const int16_t* blue, const int16_t* green,
                                               const int16_t* red, int width, uint8_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i offset = _mm256_set1_epi16(kLumaOffset);
    const __m256i factor = _mm256_set1_epi16(kLuma);
    const __m256i opaque = _mm256_set1_epi8(char(0xFF));
    int k = 0;
    for (; k + 32 <= width; k += 32) {
        const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + k));
        // The unpacks work within each 128-bit half, so low holds pixels 0-7 and 16-23 and high
        // holds 8-15 and 24-31. storeBgra32 is handed them in that order.
        const __m256i low = _mm256_mulhi_epi16(
            _mm256_sub_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(luma, zero), 3), offset), factor);
        const __m256i high = _mm256_mulhi_epi16(
            _mm256_sub_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(luma, zero), 3), offset), factor);
        storeBgra32(out + size_t(k) * 4, low, high, blue + k / 2, green + k / 2, red + k / 2, opaque);
    }
    return k;
}

bool hasAvx2()
{
    // Asked once and kept, since convertPlanes checks it for every row. pixelsAvx2 may run only
    // after this is true: its target attribute lets it hold AVX2 instructions whatever the rest of
    // the build allows.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif
#endif

// Our path is taken for pictures libswscale converts without scaling and
// without its own tail handling: widths of whole 16-pixel blocks, even heights.
bool fastShape(int format, int width, int height, int outWidth, int outHeight)
{
    // The positive checks are needed because 0 % 16 and 0 % 2 are 0 too, so an empty picture would
    // otherwise pass.
    return format == AV_PIX_FMT_YUV420P && width == outWidth && height == outHeight && width % 16 == 0 &&
           height % 2 == 0 && width > 0 && height > 0;
}

} // namespace

CMovieDecoderConverter::~CMovieDecoderConverter()
{
    sws_freeContext(m_scaler);
}

void CMovieDecoderConverter::convertPlanes(const uint8_t* const planes[3], const int strides[3], int width,
                                           int height, uint8_t* out, int outStride)
{
    if (width <= 0 || height <= 0)
        return;
    // Rounded up so that an odd last column has its sample: width 5 needs 3, and pixel 4 reads
    // sample 2.
    const int samples = (width + 1) / 2;
    // The terms of a chroma row serve the two luma rows over it; room for a
    // whole vector past the last sample.
    std::vector<int16_t> terms(size_t(samples + 16) * 3);
    int16_t* blue = terms.data();
    int16_t* green = blue + samples + 16;
    int16_t* red = green + samples + 16;
    for (int i = 0; i < height; ++i) {
        if (i % 2 == 0) {
            const uint8_t* u = planes[1] + ptrdiff_t(i / 2) * strides[1];
            const uint8_t* v = planes[2] + ptrdiff_t(i / 2) * strides[2];
            int done = 0;
#if defined(__SSE2__)
            done = chromaTermsSse2(u, v, samples, blue, green, red);
#endif
            chromaTerms(u, v, done, samples, blue, green, red);
        }
        // Signed offsets keep negative strides working, which FFmpeg uses for pictures stored
        // bottom up.
        const uint8_t* y = planes[0] + ptrdiff_t(i) * strides[0];
        uint8_t* row = out + ptrdiff_t(i) * outStride;
        int k = 0;
#if defined(__SSE2__)
#if defined(TOLVANE_MOVIE_AVX2)
        if (hasAvx2())
            k = pixelsAvx2(y, blue, green, red, width, row);
#endif
        // Takes pointers moved on by k, as it counts from zero; k is a multiple of 32 here, so k /
        // 2 is exact. For width 58 with AVX2 the loops take 32, 16 and 10 pixels.
        k += pixelsSse2(y + k, blue + k / 2, green + k / 2, red + k / 2, width - k, row + size_t(k) * 4);
#endif
        pixels(y, blue, green, red, k, width, row);
    }
}

bool CMovieDecoderConverter::matchesLibrary()
{
    static std::once_flag once;
    static bool matches = false;
    // Concurrent first callers wait here for the one result. It stays false if no context can be
    // had, which sends every picture to libswscale.
    std::call_once(once, [] {
        // Every luma value against chroma pairs spread over their whole range.
        constexpr int W = 256, H = 64;
        std::vector<uint8_t> y(size_t(W) * H), u(size_t(W / 2) * (H / 2)), v(u.size());
        uint32_t seed = 12345;
        // As 7 is odd, each row of 256 holds every byte value once, and each row is the one above
        // plus 1, so luma values meet different chroma columns.
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t(i * 7 + i / W);
        for (size_t i = 0; i < u.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            u[i] = uint8_t(seed >> 16);
            v[i] = uint8_t(seed >> 24);
        }
        std::vector<uint8_t> ours(size_t(W) * H * 4), theirs(ours.size());
        const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {W, W / 2, W / 2};
        convertPlanes(planes, strides, W, H, ours.data(), W * 4);
        SwsContext* sws =
            sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            return;
        uint8_t* outPlanes[4] = {theirs.data(), nullptr, nullptr, nullptr};
        const int outStrides[4] = {W * 4, 0, 0, 0};
        sws_scale(sws, planes, strides, 0, H, outPlanes, outStrides);
        sws_freeContext(sws);
        matches = ours == theirs;
    });
    return matches;
}

bool CMovieDecoderConverter::convert(const uint8_t* const planes[4], const int strides[4], int format, int width,
                                     int height, uint8_t* out, int outWidth, int outHeight, bool general)
{
    // matchesLibrary comes last, so its comparison runs only once a picture of fitting shape
    // arrives.
    m_fast = !general && fastShape(format, width, height, outWidth, outHeight) && matchesLibrary();
    if (m_fast) {
        convertPlanes(planes, strides, width, height, out, outWidth * 4);
        return true;
    }
    // Returns the same context while sizes and format stay the same; otherwise it frees the old
    // one, so the result must replace m_scaler even when null.
    m_scaler = sws_getCachedContext(m_scaler, width, height, AVPixelFormat(format), outWidth, outHeight,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return false;
    // libswscale writes rows in whole blocks of pixels, past the end of a
    // row whose width is none; such rows go through a wider buffer.
    const int paddedWidth = (outWidth + 15) / 16 * 16;
    if (paddedWidth == outWidth) {
        uint8_t* outPlanes[4] = {out, nullptr, nullptr, nullptr};
        const int outStrides[4] = {outWidth * 4, 0, 0, 0};
        sws_scale(m_scaler, planes, strides, 0, height, outPlanes, outStrides);
        return true;
    }
    // For width 300 the padded rows are 304 pixels, 1216 bytes apart, and the first 1200 bytes of
    // each are copied out. The buffer is a member so that later pictures reuse its memory.
    m_padded.resize(size_t(paddedWidth) * 4 * size_t(outHeight));
    uint8_t* outPlanes[4] = {m_padded.data(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {paddedWidth * 4, 0, 0, 0};
    sws_scale(m_scaler, planes, strides, 0, height, outPlanes, outStrides);
    for (int i = 0; i < outHeight; ++i)
        std::memcpy(out + size_t(i) * size_t(outWidth) * 4, m_padded.data() + size_t(i) * size_t(paddedWidth) * 4,
                    size_t(outWidth) * 4);
    return true;
}

} // namespace tolvane
