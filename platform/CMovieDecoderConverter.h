#pragma once

#include <cstdint>
#include <vector>

struct SwsContext;

namespace tolvane {

// A full-window movie's pictures to BGRA rows. 4:2:0 pictures at their own
// size take our own SSE2/AVX2 path, which gives the bytes libswscale's
// conversion gives (the same fixed-point terms, checked against the library
// once a run); every other picture, and all of them where the check fails,
// goes through libswscale.
class CMovieDecoderConverter {
public:
    CMovieDecoderConverter() = default;
    ~CMovieDecoderConverter();
    CMovieDecoderConverter(const CMovieDecoderConverter&) = delete;
    CMovieDecoderConverter& operator=(const CMovieDecoderConverter&) = delete;

    // planes and strides as FFmpeg's frame holds them, format an
    // AVPixelFormat; out holds outHeight rows of outWidth * 4 bytes. general
    // forces libswscale. False when the picture cannot be converted.
    bool convert(const uint8_t* const planes[4], const int strides[4], int format, int width, int height,
                 uint8_t* out, int outWidth, int outHeight, bool general = false);
    // Whether the last picture took our own path.
    bool wasFast() const { return m_fast; }

    // Our own path over one picture of 4:2:0 planes (any width and height).
    static void convertPlanes(const uint8_t* const planes[3], const int strides[3], int width, int height,
                              uint8_t* out, int outStride);
    // Whether our path gives libswscale's bytes here (checked once).
    static bool matchesLibrary();

private:
    SwsContext* m_scaler = nullptr;
    std::vector<uint8_t> m_padded;
    bool m_fast = false;
};

} // namespace tolvane
