#pragma once

#include "foundation/TPoint.h"

#include <cstdint>

namespace tolvane {

// A picture in memory. Formats: 0 8-bit alpha, 1 32-bit colour without
// alpha, 2 32-bit colour with straight alpha (bytes blue, green, red, alpha).
// Flag bit 0: the surface is a render target.
class ISurface {
public:
    enum : int {
        FORMAT_ALPHA8 = 0,
        FORMAT_RGB32 = 1,
        FORMAT_ARGB32 = 2,
    };
    enum : uint32_t {
        FLAG_RENDER_TARGET = 1,
    };

    virtual ~ISurface() = default;
    // True on failure (an invalid format leaves no pixels).
    virtual bool allocate(int width, int height, int format, uint32_t flags) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual int getFormat() const = 0;
    virtual uint32_t getFlags() const = 0;
    virtual int getTextureWidth() const = 0;
    virtual int getTextureHeight() const = 0;
    virtual int getBytesPerPixel() const = 0;
    virtual int getPitch() const = 0;
    virtual int getByteSize() const = 0;
    virtual void lock() = 0;
    virtual uint8_t* getRow(int y) = 0;
    // The byte, or the 32-bit value 0xAARRGGBB; -1 without pixels.
    virtual int getPixel(const TPoint<int>& p) = 0;
    virtual void fill(uint32_t value) = 0;
    virtual void clear() = 0;
    virtual void extendEdges() = 0;
};

} // namespace tolvane
