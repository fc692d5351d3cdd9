/*
 * Copies, blends, scales and tiles surfaces on the CPU. A blend checks its rectangle, picks one
 * row function for the mode and flags, and lets the row workers run it over ranges of rows. There
 * are two families of rows: the kept ones treat the target as opaque and leave its fourth byte
 * alone, the composed ones mix with the target's alpha and write a new one. Most integer steps
 * shift right by 8 instead of dividing by 255, so results can come out a level low, and the vector
 * rows must reproduce exactly that.
 */
#include "graphics/Rasteriser.h"

#include "graphics/CRowWorkers.h"
#include "graphics/CSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Lets one function be compiled for AVX2 by its target attribute and chosen at run time, so the
// rest of the build need not require AVX2.
#define TOLVANE_AVX2_DISPATCH 1
#endif

namespace tolvane {

namespace {

// The numbers match ILayer's LAYERMODE values; being constants, they also serve as template
// arguments for the rows.
enum : int { MODE_NORMAL = 0, MODE_ADD = 1, MODE_MULTIPLY = 2, MODE_COLORKEY = 3, MODE_SCREEN = 4 };

bool inside(ISurface& s, int x, int y, int w, int h)
{
    // Widened before adding, as x + w could overflow an int. A rectangle that ends exactly at the
    // surface's edge is inside.
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && static_cast<long long>(x) + w <= s.getWidth() &&
           static_cast<long long>(y) + h <= s.getHeight();
}

// Both surfaces hold 4-byte pixels and the rectangle lies inside both.
bool usable(ISurface& dst, ISurface& src, const BlitRect& r)
{
    // Empty rectangles are refused here, which later code relies on: prefetchRow reads the address
    // of the last byte of a row.
    if (r.width <= 0 || r.height <= 0 || dst.getBytesPerPixel() != 4 || src.getBytesPerPixel() != 4)
        return false;
    if (!inside(dst, r.dstX, r.dstY, r.width, r.height) || !inside(src, r.srcX, r.srcY, r.width, r.height))
        return false;
    // The rows are asked for after locking, and a null row means there are no pixels to work on.
    // Both surfaces stay locked for the caller.
    dst.lock();
    src.lock();
    return dst.getRow(r.dstY) && src.getRow(r.srcY);
}

// Cuts the upper end only; the callers' sums cannot be negative.
inline int clamp255(int v)
{
    return v > 255 ? 255 : v;
}

inline bool isKey(const uint8_t* p, uint32_t key)
{
    // Bytes lie blue, green, red, so this builds 0xRRGGBB. The fourth byte of the pixel and the
    // top byte of the key play no part.
    uint32_t rgb = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    return rgb == (key & 0xFFFFFF);
}

// One colour channel with the destination treated as opaque.
template <int MODE, bool ALPHA, bool FULL>
inline int keptChannel(int s, int d, int sa, int L)
{
    if constexpr (MODE == MODE_NORMAL || MODE == MODE_COLORKEY) {
        if constexpr (MODE == MODE_COLORKEY || !ALPHA) {
            if constexpr (FULL)
                return s;
            else
                return d + ((L * (s - d)) >> 8);
        } else if constexpr (FULL) {
            // For s 200, d 100 and sa 128 this is 100 + (12800 >> 8) = 150. At sa 255 it is 100 +
            // 99 = 199, one short of the source. A negative difference is rounded down, so s 0
            // over d 100 at sa 255 does reach 0.
            return d + ((sa * (s - d)) >> 8);
        } else {
            // Opacity first, then alpha, each with its own shift; merging or swapping the steps
            // would change the rounding.
            return d + ((sa * ((L * (s - d)) >> 8)) >> 8);
        }
    } else if constexpr (MODE == MODE_MULTIPLY) {
        if constexpr (!ALPHA && FULL) {
            return (s * d) >> 8;
        } else {
            // u is how much the source darkens, weighted by opacity and alpha. For s 100 and L 128
            // it is (128 * 155) >> 8 = 77, and a target of 200 becomes (200 * 178) >> 8 = 139.
            int u;
            if constexpr (!ALPHA)
                u = (L * (255 - s)) >> 8;
            else if constexpr (FULL)
                u = ((255 - s) * sa) >> 8;
            else
                u = (sa * ((L * (255 - s)) >> 8)) >> 8;
            return (d * (255 - u)) >> 8;
        }
    } else {
        int t;
        if constexpr (!ALPHA)
            t = FULL ? s : (L * s) >> 8;
        else if constexpr (FULL)
            t = (s * sa) >> 8;
        else
            t = (sa * ((L * s) >> 8)) >> 8;
        // Screen needs the clamp as well as add: with d and t both 255 it gives 510 - 254 = 256,
        // which would wrap to 0 in a byte.
        if constexpr (MODE == MODE_ADD)
            return clamp255(d + t);
        else
            return clamp255(d + t - ((d * t) >> 8));
    }
}

// Blends n pixels in place and writes just the three colour bytes. The template flags fix the
// mode, the use of source alpha and full opacity, so the inner loop has no tests for them.
template <int MODE, bool ALPHA, bool FULL>
void keptRow(uint8_t* d, const uint8_t* s, int n, int L, uint32_t key)
{
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        if constexpr (MODE == MODE_COLORKEY) {
            if (isKey(s, key))
                continue;
        }
        int sa = s[3];
        if constexpr (ALPHA && MODE != MODE_COLORKEY) {
            // Needed for more than speed: in multiply mode a transparent pixel would still turn a
            // target of 200 into (200 * 255) >> 8 = 199.
            if (sa == 0)
                continue;
        }
        d[0] = static_cast<uint8_t>(keptChannel<MODE, ALPHA, FULL>(s[0], d[0], sa, L));
        d[1] = static_cast<uint8_t>(keptChannel<MODE, ALPHA, FULL>(s[1], d[1], sa, L));
        d[2] = static_cast<uint8_t>(keptChannel<MODE, ALPHA, FULL>(s[2], d[2], sa, L));
    }
}

// Normal mode, alpha source, full opacity onto an opaque target:
// d + ((sa (s - d)) >> 8) equals (d (256 - sa) + s sa) >> 8, whose terms
// fit 16 bits, so eight channels go at once and the result is the same.
#if defined(TOLVANE_AVX2_DISPATCH)
// The same sums on sixteen channels; the unpacks, shuffles and packs all
// stay inside their 128-bit halves, so the pixel order is kept. Returns how
// many pixels it did.
__attribute__((target("avx2"))) int overRowAvx2(uint8_t* d, const uint8_t* s, int n)
{
    int i = 0;
    const __m256i zero = _mm256_setzero_si256();
    // Arguments go from the highest lane down, so the zeros fall on each pixel's fourth channel.
    // Its weight becomes 0 and the sum is d * 256 >> 8, which keeps the target's fourth byte.
    const __m256i colour = _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
    const __m256i w256 = _mm256_set1_epi16(256);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // Whole groups of eight only; the count returned tells overRow where to go on.
    for (; i + 8 <= n; i += 8) {
        __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
        if (_mm256_testz_si256(sv, alpha))
            continue; // eight transparent pixels change nothing
        __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
        __m256i slo = _mm256_unpacklo_epi8(sv, zero);
        __m256i shi = _mm256_unpackhi_epi8(sv, zero);
        __m256i dlo = _mm256_unpacklo_epi8(dv, zero);
        __m256i dhi = _mm256_unpackhi_epi8(dv, zero);
        // The two shuffles spread each pixel's alpha, its word 3, over all four of its channels
        // before the mask clears the fourth.
        __m256i alo = _mm256_and_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(slo, 0xFF), 0xFF), colour);
        __m256i ahi = _mm256_and_si256(_mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shi, 0xFF), 0xFF), colour);
        // The sum reaches at most 255 * 256 = 65280, which fits an unsigned word but not a signed
        // one, hence the logical shift.
        __m256i rlo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(dlo, _mm256_sub_epi16(w256, alo)), _mm256_mullo_epi16(slo, alo)), 8);
        __m256i rhi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(dhi, _mm256_sub_epi16(w256, ahi)), _mm256_mullo_epi16(shi, ahi)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), _mm256_packus_epi16(rlo, rhi));
    }
    return i;
}

bool hasAvx2()
{
    // The processor is asked once; the language guarantees a single initialisation even when
    // several threads get here first together.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// Goes from wide steps to narrow ones, each starting where the last stopped: 15 pixels can be done
// as 8 by AVX2, 4 by SSE2 and 3 by keptRow. All three must round alike, or a pixel's colour would
// depend on its place in the row.
void overRow(uint8_t* d, const uint8_t* s, int n)
{
    int i = 0;
#if defined(TOLVANE_AVX2_DISPATCH)
    if (hasAvx2())
        i = overRowAvx2(d, s, n);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i w256 = _mm_set1_epi16(256);
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
        __m128i slo = _mm_unpacklo_epi8(sv, zero);
        __m128i shi = _mm_unpackhi_epi8(sv, zero);
        __m128i dlo = _mm_unpacklo_epi8(dv, zero);
        __m128i dhi = _mm_unpackhi_epi8(dv, zero);
        __m128i alo = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xFF), 0xFF), colour);
        __m128i ahi = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xFF), 0xFF), colour);
        __m128i rlo = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(dlo, _mm_sub_epi16(w256, alo)), _mm_mullo_epi16(slo, alo)), 8);
        __m128i rhi = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(dhi, _mm_sub_epi16(w256, ahi)), _mm_mullo_epi16(shi, ahi)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), _mm_packus_epi16(rlo, rhi));
    }
#endif
    if (i < n)
        keptRow<MODE_NORMAL, true, true>(d + i * 4, s + i * 4, n - i, 255, 0);
}

// Add mode, alpha source, full opacity onto an opaque target: the scaled
// source fits 8 bits, so the clamp is a saturating add.
void addRow(uint8_t* d, const uint8_t* s, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Zeroes the weight of the fourth channel, so 0 is added to the target's fourth byte and it
    // stays.
    const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
        __m128i slo = _mm_unpacklo_epi8(sv, zero);
        __m128i shi = _mm_unpackhi_epi8(sv, zero);
        __m128i alo = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(slo, 0xFF), 0xFF), colour);
        __m128i ahi = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(shi, 0xFF), 0xFF), colour);
        // For s 200 and alpha 128 this is 100; added to a target of 180 it saturates to 255, as
        // clamp255 would do.
        __m128i tlo = _mm_srli_epi16(_mm_mullo_epi16(slo, alo), 8);
        __m128i thi = _mm_srli_epi16(_mm_mullo_epi16(shi, ahi), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), _mm_adds_epu8(dv, _mm_packus_epi16(tlo, thi)));
    }
#endif
    if (i < n)
        keptRow<MODE_ADD, true, true>(d + i * 4, s + i * 4, n - i, 255, 0);
}

// Colour key at full opacity onto an opaque target: colour bytes of the
// pixels that are not the key, the target's fourth byte kept.
void keyCopyRow(uint8_t* d, const uint8_t* s, int n, uint32_t key)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    // The key's top byte is cleared because the pixels it is compared with have theirs masked off
    // too.
    const __m128i keys = _mm_set1_epi32(static_cast<int>(key & 0xFFFFFF));
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4)), rgb);
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
        __m128i skip = _mm_cmpeq_epi32(sv, keys);
        // Source colours joined with the target's own fourth byte.
        __m128i drawn = _mm_or_si128(sv, _mm_andnot_si128(rgb, dv));
        // The comparison gives all ones for key pixels, so those take the old target and the
        // others the drawn value, without a branch.
        __m128i out = _mm_or_si128(_mm_and_si128(skip, dv), _mm_andnot_si128(skip, drawn));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), out);
    }
#endif
    if (i < n)
        keptRow<MODE_COLORKEY, false, true>(d + i * 4, s + i * 4, n - i, 255, key);
}

// The channel of the composed family as the quotient of the premultiplied
// mix and the new alpha.
inline uint8_t unpremultiply(int mix, float q)
{
    // q is the new alpha as a fraction and must be above 0. A mix of 60 with a new alpha of 128
    // gives 60 / 0.502, cut to 119. The clamp covers quotients above 255.
    return static_cast<uint8_t>(clamp255(static_cast<int>(static_cast<float>(mix) / q)));
}

// Blends onto a target that may be translucent. Colours are straight, not premultiplied, both
// before and after, so the general path multiplies by alpha, mixes and divides again.
template <int MODE, bool ALPHA, bool FULL>
void composedRow(uint8_t* d, const uint8_t* s, int n, int L, uint32_t key)
{
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        if constexpr (MODE == MODE_COLORKEY) {
            if (isKey(s, key))
                continue;
        }
        const int da = d[3];
        // A source pixel that covers fully makes the result opaque, so no division is needed. The
        // target's old alpha just decides how far its colour takes part in the mode.
        if constexpr (FULL && (!ALPHA || MODE == MODE_COLORKEY)) {
            for (int c = 0; c < 3; ++c) {
                int sc = s[c], dc = d[c];
                int v;
                if constexpr (MODE == MODE_NORMAL || MODE == MODE_COLORKEY) {
                    v = sc;
                } else if constexpr (MODE == MODE_ADD) {
                    // Where the target is missing the source stands alone; where it is present the
                    // two are added. For sc 100, dc 200 and da 128 that is 49 + 127 = 176.
                    v = ((sc * (255 - da)) >> 8) + ((std::min(sc + dc, 255) * da) >> 8);
                } else if constexpr (MODE == MODE_MULTIPLY) {
                    v = ((((dc * da) >> 8) * sc) >> 8) + ((sc * (255 - da)) >> 8);
                } else {
                    // D is the target colour weighted by its alpha, so a fully transparent target
                    // counts as black and hides whatever colour its bytes hold.
                    int D = (dc * da) >> 8;
                    v = std::min(D + ((sc * (255 - D)) >> 8), 255);
                }
                d[c] = static_cast<uint8_t>(v);
            }
            d[3] = 255;
            continue;
        }
        const int sa = s[3];
        // The coverage of this pixel: the opacity, the source alpha, or their product. For L 128
        // and sa 255 it is 127.
        int a;
        if constexpr (MODE == MODE_COLORKEY || !ALPHA)
            a = L;
        else if constexpr (FULL)
            a = sa;
        else
            a = (L * sa) >> 8;
        // Nothing shows through a transparent source pixel; the integer
        // steps below would darken the target by a level or two.
        if (a == 0)
            continue;
        // The plain over case is worked in floats, without the losses of the shifts: s 200 at sa
        // 128 over an opaque 100 gives about 150.2, stored as 150.
        if constexpr (MODE == MODE_NORMAL && ALPHA && FULL) {
            float f = static_cast<float>(255 - sa) / 255.0f;
            float A = static_cast<float>(da) * f + static_cast<float>(sa);
            if (A < 0.5f)
                continue;
            float q = A / 255.0f;
            float fa = static_cast<float>(sa) / 255.0f;
            float fd = static_cast<float>(da) / 255.0f;
            for (int c = 0; c < 3; ++c) {
                float v = (static_cast<float>(s[c]) * fa + static_cast<float>(d[c]) * fd * f) / q;
                d[c] = static_cast<uint8_t>(clamp255(static_cast<int>(v)));
            }
            d[3] = static_cast<uint8_t>(static_cast<int>(A));
            continue;
        }
        // The source's coverage plus what it leaves of the target's: a 127 over da 128 gives 127 +
        // 64 = 191. As a is at least 1 here, q cannot be 0.
        const int A = a + (((255 - a) * da) >> 8);
        const float q = static_cast<float>(A) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            // D and S are the premultiplied target and source. Add and multiply sum three parts:
            // the target outside the source, the source outside the target, and the overlap, where
            // the mode applies.
            int D = (d[c] * da) >> 8;
            int S = (a * s[c]) >> 8;
            int mix;
            if constexpr (MODE == MODE_NORMAL || MODE == MODE_COLORKEY)
                mix = ((D * (255 - a)) >> 8) + S;
            else if constexpr (MODE == MODE_ADD)
                mix = ((a * ((std::min(s[c] + d[c], 255) * da) >> 8)) >> 8) + ((D * (255 - a)) >> 8) +
                      ((S * (255 - da)) >> 8);
            else if constexpr (MODE == MODE_MULTIPLY)
                mix = ((D * (255 - a)) >> 8) + ((D * S) >> 8) + ((S * (255 - da)) >> 8);
            else
                mix = D + ((S * (255 - D)) >> 8);
            d[c] = unpremultiply(mix, q);
        }
        // Written after the colours, which are divided by this same alpha.
        d[3] = static_cast<uint8_t>(A);
    }
}

using RowBlend = void (*)(uint8_t* d, const uint8_t* s, int n, int L, uint32_t key);

// Copies all four bytes, so unlike the kept rows it also replaces the target's fourth byte. memcpy
// requires that the two rows do not overlap.
void copyRow(uint8_t* d, const uint8_t* s, int n, int, uint32_t)
{
    std::memcpy(d, s, static_cast<size_t>(n) * 4);
}

// Fits overRow to the RowBlend signature. The opacity can be dropped because chooseRow picks this
// at full opacity only.
void overRowAdapter(uint8_t* d, const uint8_t* s, int n, int, uint32_t)
{
    overRow(d, s, n);
}

void addRowAdapter(uint8_t* d, const uint8_t* s, int n, int, uint32_t)
{
    addRow(d, s, n);
}

void keyCopyRowAdapter(uint8_t* d, const uint8_t* s, int n, int, uint32_t key)
{
    keyCopyRow(d, s, n, key);
}

// Turns the run-time flags into one of eight compiled rows for a mode, so the choice is made once
// per rectangle and not per pixel.
template <int MODE>
RowBlend pickRow(bool alpha, bool full, bool compose)
{
    if (compose) {
        if (alpha)
            return full ? &composedRow<MODE, true, true> : &composedRow<MODE, true, false>;
        return full ? &composedRow<MODE, false, true> : &composedRow<MODE, false, false>;
    }
    if (alpha)
        return full ? &keptRow<MODE, true, true> : &keptRow<MODE, true, false>;
    return full ? &keptRow<MODE, false, true> : &keptRow<MODE, false, false>;
}

// Prefers the special rows where one exists, all of them for full opacity without composing, and
// falls back to the templates.
RowBlend chooseRow(int mode, bool alpha, bool full, bool compose)
{
    switch (mode) {
    case MODE_NORMAL:
        if (!compose && full)
            return alpha ? &overRowAdapter : &copyRow;
        return pickRow<MODE_NORMAL>(alpha, full, compose);
    case MODE_ADD:
        if (!compose && full && alpha)
            return &addRowAdapter;
        return pickRow<MODE_ADD>(alpha, full, compose);
    case MODE_MULTIPLY:
        return pickRow<MODE_MULTIPLY>(alpha, full, compose);
    case MODE_COLORKEY:
        // The key replaces the source alpha.
        if (!compose && full)
            return &keyCopyRowAdapter;
        // Alpha is passed as false, so a source's fourth byte is ignored however the caller set
        // sourceAlpha.
        return pickRow<MODE_COLORKEY>(false, full, compose);
    case MODE_SCREEN:
        return pickRow<MODE_SCREEN>(alpha, full, compose);
    default:
        // An unknown mode gives null, and blendRect then draws nothing.
        return nullptr;
    }
}

inline void prefetchRow(const uint8_t* s, const uint8_t* d, size_t bytes)
{
#if defined(__GNUC__) || defined(__clang__)
    for (size_t at = 0; at < bytes; at += 64) {
        __builtin_prefetch(s + at, 0);
        __builtin_prefetch(d + at, 1);
    }
    // A row need not start on a cache line boundary, so steps of 64 can miss its last line: 100
    // bytes from offset 60 touch three lines, but the loop reaches two.
    __builtin_prefetch(s + bytes - 1, 0);
    __builtin_prefetch(d + bytes - 1, 1);
#else
    (void)s;
    (void)d;
    (void)bytes;
#endif
}

void forRows(ISurface& dst, ISurface& src, const BlitRect& r, RowBlend row, int L, uint32_t key)
{
    // Signed and pointer-sized, so that a row index times the pitch is not computed in int.
    const ptrdiff_t dstPitch = dst.getPitch(), srcPitch = src.getPitch();
    struct Rows {
        uint8_t* d0;
        const uint8_t* s0;
        ptrdiff_t dstPitch, srcPitch;
        int width;
        RowBlend row;
        int L;
        uint32_t key;
    } rows{dst.getRow(r.dstY) + static_cast<size_t>(r.dstX) * 4,
           src.getRow(r.srcY) + static_cast<size_t>(r.srcX) * 4,
           dstPitch,
           srcPitch,
           r.width,
           row,
           L,
           key};
    // One reference captured: the function object holds it without a heap
    // block, which per glyph would cost more than its rows.
    const Rows& a = rows;
    // The rows struct lives on this stack frame, so run must not return before the last range is
    // done. A range writes its own target rows and nothing else, so ranges may go in any order.
    CRowWorkers::instance().run(r.height, r.width, [&a](int first, int end) {
        // Row starts stepped by the pitch; a narrow area's rows lie a page
        // apart, a step the hardware does not follow, so the rows a few
        // ahead are fetched early. Long rows are streams it fetches itself.
        const size_t bytes = static_cast<size_t>(a.width) * 4;
        constexpr int AHEAD = 4;
        // 512 bytes are 128 pixels.
        const bool narrow = bytes <= 512;
        for (int i = first; i < end; ++i) {
            if (narrow && i + AHEAD < end)
                prefetchRow(a.s0 + (i + AHEAD) * a.srcPitch, a.d0 + (i + AHEAD) * a.dstPitch, bytes);
            a.row(a.d0 + i * a.dstPitch, a.s0 + i * a.srcPitch, a.width, a.L, a.key);
        }
    });
}

} // namespace

// Copies the four bytes of each pixel unchanged, alpha included; an unusable rectangle or surface
// is passed over silently.
void copyRect(ISurface& destination, ISurface& source, const BlitRect& rect)
{
    if (!usable(destination, source, rect))
        return;
    forRows(destination, source, rect, &copyRow, 255, 0);
}

void blendRect(ISurface& destination, ISurface& source, const BlitRect& rect, int mode, bool sourceAlpha,
               int opacity, uint32_t keyColor, bool composeAlpha)
{
    if (!usable(destination, source, rect))
        return;
    // Out-of-range opacity is clamped first, so that 300 still counts as full and selects the
    // faster rows.
    int L = std::clamp(opacity, 0, 255);
    RowBlend row = chooseRow(mode, sourceAlpha, L == 255, composeAlpha);
    if (row)
        forRows(destination, source, rect, row, L, keyColor);
}

// Source alpha is used and the target's fourth byte stays as it was.
void blendOver(ISurface& destination, ISurface& source, const BlitRect& rect)
{
    blendRect(destination, source, rect, MODE_NORMAL, true, 255, 0, false);
}

// Composing a source without alpha at full opacity copies the colours and sets the target's alpha
// to 255, which copyRect would not do.
void copyOpaque(ISurface& destination, ISurface& source, const BlitRect& rect)
{
    blendRect(destination, source, rect, MODE_NORMAL, false, 255, 0, true);
}

// As blendOver, but the target's alpha takes part and is updated, for targets that are themselves
// translucent.
void blendOverAlpha(ISurface& destination, ISurface& source, const BlitRect& rect)
{
    blendRect(destination, source, rect, MODE_NORMAL, true, 255, 0, true);
}

namespace {

void scaleDirect(ISurface& src, float x, float y, float w, float h, ISurface& dst, int width, int height)
{
    const int bpp = src.getBytesPerPixel();
    const int sw = src.getWidth();
    const int sh = src.getHeight();
    // Positions are fixed point with 16 fraction bits, in 64 bits so large areas do not overflow.
    // The factor 65535 keeps steps just under full: at equal sizes pixel 1 lies at 65535, which is
    // source pixel 0 with weight 255 toward pixel 1.
    const int64_t stepX = static_cast<int64_t>(static_cast<double>(w) * 65535.0 / width);
    const int64_t stepY = static_cast<int64_t>(static_cast<double>(h) * 65535.0 / height);
    const int64_t startX = static_cast<int64_t>(static_cast<double>(x) * 65535.0);
    const int64_t startY = static_cast<int64_t>(static_cast<double>(y) * 65535.0);
    CRowWorkers::instance().run(height, width, [&](int first, int end) {
        for (int j = first; j < end; ++j) {
            int64_t py = startY + j * stepY;
            int64_t y0 = py >> 16;
            // Both neighbours are clamped into the surface, so positions beyond an edge repeat the
            // border pixels instead of reading outside.
            int y1 = static_cast<int>(std::clamp<int64_t>(y0 + 1, 0, sh - 1));
            int y0c = static_cast<int>(std::clamp<int64_t>(y0, 0, sh - 1));
            // The top 8 of the 16 fraction bits, as a weight of 0..255 for the lower row.
            int wy = static_cast<int>((py >> 8) & 255);
            const uint8_t* r0 = src.getRow(y0c);
            const uint8_t* r1 = src.getRow(y1);
            uint8_t* out = dst.getRow(j);
            for (int i = 0; i < width; ++i) {
                int64_t px = startX + i * stepX;
                int64_t x0 = px >> 16;
                int x1 = static_cast<int>(std::clamp<int64_t>(x0 + 1, 0, sw - 1));
                int x0c = static_cast<int>(std::clamp<int64_t>(x0, 0, sw - 1));
                int wx = static_cast<int>((px >> 8) & 255);
                // Interpolates byte by byte, first along both rows and then between them, so it
                // works for any format as long as both surfaces have the same pixel size.
                for (int c = 0; c < bpp; ++c) {
                    int a0 = r0[x0c * bpp + c], a1 = r0[x1 * bpp + c];
                    int b0 = r1[x0c * bpp + c], b1 = r1[x1 * bpp + c];
                    int top = a0 + (((a1 - a0) * wx) >> 8);
                    int bottom = b0 + (((b1 - b0) * wx) >> 8);
                    out[i * bpp + c] = static_cast<uint8_t>(top + (((bottom - top) * wy) >> 8));
                }
            }
        }
    });
}

} // namespace

void scaleSurface(ISurface& source, float x, float y, float width, float height, ISurface& destination,
                  int destinationWidth, int destinationHeight)
{
    // Written as a negated comparison so that NaN sizes are refused too.
    if (!(width > 0) || !(height > 0) || destinationWidth < 1 || destinationHeight < 1)
        return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return;
    if (source.getBytesPerPixel() != destination.getBytesPerPixel() || source.getWidth() < 1 ||
        source.getHeight() < 1)
        return;
    // The target size is cut, not the source area, so an oversized request squeezes the whole area
    // into the surface.
    destinationWidth = std::min(destinationWidth, destination.getWidth());
    destinationHeight = std::min(destinationHeight, destination.getHeight());
    if (destinationWidth < 1 || destinationHeight < 1)
        return;
    source.lock();
    destination.lock();
    if (!source.getRow(0) || !destination.getRow(0))
        return;
    // Two neighbours per axis would skip source pixels in a stronger reduction, so it goes by
    // halves. From 1000 to 200 wide the ratio is 0.2, then 200 / 500 = 0.4, then 200 / 250 = 0.8,
    // which is done directly. Both axes are halved when either one needs it.
    if (destinationWidth / width < 0.5f || destinationHeight / height < 0.5f) {
        double hw = std::ceil(static_cast<double>(width) * 0.5);
        double hh = std::ceil(static_cast<double>(height) * 0.5);
        // Checked while still a double, as converting a value beyond the int range is undefined.
        if (hw > CSurface::MAX_SIDE || hh > CSurface::MAX_SIDE)
            return;
        CSurface half;
        if (half.allocate(static_cast<int>(hw), static_cast<int>(hh), source.getFormat(), 0))
            return;
        // Rounding the half up keeps this ratio at 0.5 or more, so this call scales directly; any
        // further halving happens in the second call.
        scaleSurface(source, x, y, width, height, half, half.getWidth(), half.getHeight());
        scaleSurface(half, 0, 0, static_cast<float>(half.getWidth()), static_cast<float>(half.getHeight()),
                     destination, destinationWidth, destinationHeight);
        return;
    }
    scaleDirect(source, x, y, width, height, destination, destinationWidth, destinationHeight);
}

// Repeats the source from the target's top left corner. Equal pixel sizes are copied as they are;
// 8-bit sources may also go onto 4-byte targets, as opaque grey.
void tileSurface(ISurface& destination, ISurface& source)
{
    const int sw = source.getWidth(), sh = source.getHeight();
    const int dw = destination.getWidth(), dh = destination.getHeight();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    const int sb = source.getBytesPerPixel(), db = destination.getBytesPerPixel();
    if (sb != db && !(sb == 1 && db == 4))
        return;
    source.lock();
    destination.lock();
    if (!source.getRow(0) || !destination.getRow(0))
        return;
    // Counted in the target's pixel size, since a grey row is widened before it is copied.
    const size_t rowBytes = static_cast<size_t>(sw) * db;
    const size_t destBytes = static_cast<size_t>(dw) * db;
    std::vector<uint8_t> grey;
    if (sb != db)
        grey.resize(rowBytes);
    for (int i = 0; i < dh; ++i) {
        // Source rows wrap around, and for 8-bit sources the one grey buffer is refilled for each
        // target row.
        const uint8_t* row = source.getRow(i % sh);
        if (sb != db) {
            for (int x = 0; x < sw; ++x) {
                uint8_t v = row[x];
                grey[x * 4] = v;
                grey[x * 4 + 1] = v;
                grey[x * 4 + 2] = v;
                grey[x * 4 + 3] = 255;
            }
            row = grey.data();
        }
        uint8_t* out = destination.getRow(i);
        // The last copy is cut at the row's end: a source 3 wide on a target 8 wide at 4 bytes
        // copies 12, 12 and 8 bytes.
        for (size_t done = 0; done < destBytes; done += rowBytes)
            std::memcpy(out + done, row, std::min(rowBytes, destBytes - done));
    }
}

namespace {

// Narrows x by s, which is measured from x's own corner. It returns false, with x untouched, when
// s lies wholly outside.
bool narrow(TRect<int>& x, const TRect<int>& s)
{
    if (s.getLeft() >= x.getWidth() || s.getTop() >= x.getHeight() || s.getRight() < 0 || s.getBottom() < 0)
        return false;
    if (s.getLeft() >= 1)
        x.setLeft(x.getLeft() + s.getLeft());
    if (s.getTop() >= 1)
        x.setTop(x.getTop() + s.getTop());
    if (s.getWidth() < x.getWidth())
        x.setWidth(s.getWidth());
    if (s.getHeight() < x.getHeight())
        x.setHeight(s.getHeight());
    return true;
}

} // namespace

// Finds the overlap of source area a and target area b, given in common coordinates, after the
// optional parts narrow them. With a at 10..109 and b at 50..89 across, the overlap is 40 wide,
// srcX is 40 and dstX is 0.
BlitRect intersectBlitRect(const TRect<int>& a, const TRect<int>& b, const TRect<int>* subA, const TRect<int>* subB)
{
    BlitRect out;
    TRect<int> na = a;
    TRect<int> nb = b;
    if (subB && !narrow(nb, *subB))
        return out;
    if (subA && !narrow(na, *subA))
        return out;
    int left = std::max(na.getLeft(), nb.getLeft());
    int top = std::max(na.getTop(), nb.getTop());
    int right = std::min(na.getRight(), nb.getRight());
    int bottom = std::min(na.getBottom(), nb.getBottom());
    // Right and bottom edges are inclusive, hence the + 1. The difference is taken in 64 bits
    // because far-apart edges can exceed an int.
    long long w = static_cast<long long>(right) - left + 1;
    long long h = static_cast<long long>(bottom) - top + 1;
    if (w < 1 || h < 1)
        return out;
    out.valid = true;
    // Offsets count from the full areas, not the narrowed ones, so they are pixel positions within
    // a and b themselves.
    out.srcX = left - a.getLeft();
    out.srcY = top - a.getTop();
    out.dstX = left - b.getLeft();
    out.dstY = top - b.getTop();
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    return out;
}

} // namespace tolvane
