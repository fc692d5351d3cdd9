#pragma once

#include "foundation/TRect.h"

#include <cstdint>

namespace tolvane {

class ISurface;

// The overlap of a source area and a destination area: where to read, where
// to write and how much.
struct BlitRect {
    int32_t srcX = 0;
    int32_t srcY = 0;
    int32_t dstX = 0;
    int32_t dstY = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool valid = false;
};

// The pixel loops of the software renderer on 4-byte surfaces. A rectangle
// that does not lie inside both surfaces, or surfaces of another pixel size,
// draw nothing.

// Copies all four bytes of every pixel.
void copyRect(ISurface& destination, ISurface& source, const BlitRect& rect);

// The blend of one layer mode (0 normal, 1 add, 2 multiply, 3 colour key,
// 4 screen): sourceAlpha uses the source's fourth byte, opacity is 0..255,
// keyColor is 0xRRGGBB, composeAlpha treats the destination as straight
// alpha to be composed instead of opaque.
void blendRect(ISurface& destination, ISurface& source, const BlitRect& rect, int mode, bool sourceAlpha,
               int opacity, uint32_t keyColor, bool composeAlpha);

// The fixed combinations used by the image filters.
void blendOver(ISurface& destination, ISurface& source, const BlitRect& rect);
void copyOpaque(ISurface& destination, ISurface& source, const BlitRect& rect);
void blendOverAlpha(ISurface& destination, ISurface& source, const BlitRect& rect);

// Bilinear resampling of the source area into the top-left width x height
// pixels of the destination; reductions below one half go through halving.
// Samples outside the source repeat its edge pixels.
void scaleSurface(ISurface& source, float x, float y, float width, float height, ISurface& destination,
                  int destinationWidth, int destinationHeight);

// Fills the destination with copies of the source from (0, 0); an 8-bit
// source becomes opaque grey in a 32-bit destination.
void tileSurface(ISurface& destination, ISurface& source);

// The overlap of a (where the source lies, in destination coordinates) and
// b (the destination area), each first narrowed by its sub-rectangle.
BlitRect intersectBlitRect(const TRect<int>& a, const TRect<int>& b, const TRect<int>* subA = nullptr,
                           const TRect<int>* subB = nullptr);

} // namespace tolvane
