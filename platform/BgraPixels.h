#pragma once

// The last step the movie converters share: each pixel's luma term plus the
// chroma terms of its pair of pixels, saturated to bytes and stored as blue,
// green, red, alpha.

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>

namespace tolvane {

// Sixteen pixels; low and high hold the luma terms of pixels 0-7 and 8-15,
// each chroma pointer its eight terms.
inline void storeBgra16(uint8_t* out, __m128i low, __m128i high, const int16_t* blue, const int16_t* green,
                        const int16_t* red, __m128i alpha)
{
    __m128i c[3];
    const int16_t* terms[3] = {blue, green, red};
    for (int n = 0; n < 3; ++n) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(terms[n]));
        c[n] = _mm_packus_epi16(_mm_add_epi16(low, _mm_unpacklo_epi16(t, t)),
                                _mm_add_epi16(high, _mm_unpackhi_epi16(t, t)));
    }
    const __m128i bgLow = _mm_unpacklo_epi8(c[0], c[1]), bgHigh = _mm_unpackhi_epi8(c[0], c[1]);
    const __m128i raLow = _mm_unpacklo_epi8(c[2], alpha), raHigh = _mm_unpackhi_epi8(c[2], alpha);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLow, raLow));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLow, raLow));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
}

#if defined(__x86_64__) || defined(__i386__)
// Thirty-two pixels where the processor has AVX2, low and high as the
// unpacks of the luma bytes give them. The unpacks work inside each 128-bit
// half, so the halves are put in order at the end.
__attribute__((target("avx2"))) inline void storeBgra32(uint8_t* out, __m256i low, __m256i high,
                                                        const int16_t* blue, const int16_t* green,
                                                        const int16_t* red, __m256i alpha)
{
    // No loop over a lambda here: it would not inherit the target.
    __m256i c[3];
    const int16_t* terms[3] = {blue, green, red};
    for (int n = 0; n < 3; ++n) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(terms[n]));
        c[n] = _mm256_packus_epi16(_mm256_add_epi16(low, _mm256_unpacklo_epi16(t, t)),
                                   _mm256_add_epi16(high, _mm256_unpackhi_epi16(t, t)));
    }
    const __m256i bgLow = _mm256_unpacklo_epi8(c[0], c[1]), bgHigh = _mm256_unpackhi_epi8(c[0], c[1]);
    const __m256i raLow = _mm256_unpacklo_epi8(c[2], alpha), raHigh = _mm256_unpackhi_epi8(c[2], alpha);
    const __m256i p0 = _mm256_unpacklo_epi16(bgLow, raLow), p1 = _mm256_unpackhi_epi16(bgLow, raLow);
    const __m256i p2 = _mm256_unpacklo_epi16(bgHigh, raHigh), p3 = _mm256_unpackhi_epi16(bgHigh, raHigh);
    __m256i* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}
#endif

} // namespace tolvane

#endif
