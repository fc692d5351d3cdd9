#pragma once

#include "graphics/ISurface.h"

#include <memory>

namespace tolvane {

// A picture in system memory, rows top to bottom with no gaps.
class CSurface : public ISurface {
public:
    // Longest side allocate accepts; sizes come from image headers and
    // scenario attributes.
    static constexpr int MAX_SIDE = 16384;

    static std::shared_ptr<CSurface> create() { return std::make_shared<CSurface>(); }

    CSurface() = default;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;
    ~CSurface() override = default;

    // True on failure: an invalid format, a side <= 0 or above MAX_SIDE, or
    // memory that cannot be had; the surface then holds no pixels.
    bool allocate(int width, int height, int format, uint32_t flags) override;
    int getWidth() const override { return m_width; }
    int getHeight() const override { return m_height; }
    int getFormat() const override { return m_format; }
    uint32_t getFlags() const override { return m_flags; }
    int getTextureWidth() const override { return m_width; }
    int getTextureHeight() const override { return m_height; }
    int getBytesPerPixel() const override { return m_format == FORMAT_ALPHA8 ? 1 : 4; }
    int getPitch() const override { return getBytesPerPixel() * m_width; }
    int getByteSize() const override { return getPitch() * m_height; }
    void lock() override {}
    uint8_t* getRow(int y) override;
    // -1 also for a point outside the surface.
    int getPixel(const TPoint<int>& p) override;
    void fill(uint32_t value) override;
    void clear() override;
    void extendEdges() override {}

protected:
    std::unique_ptr<uint8_t[]> m_pixels;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_format = FORMAT_ARGB32;
    uint32_t m_flags = 0;
};

} // namespace tolvane
