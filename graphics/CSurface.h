#pragma once

#include "graphics/ISurface.h"

#include <memory>

namespace tolvane {

// The plain system-memory surface: rows top to bottom, back to back.
class CSurface : public ISurface {
public:
    // Largest side allocate accepts.
    static constexpr int MAX_SIDE = 16384;

    CSurface() = default;
    ~CSurface() override = default;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    static std::shared_ptr<CSurface> create() { return std::make_shared<CSurface>(); }

    // Also true for a negative side or one above MAX_SIDE; the surface then
    // holds no pixels.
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
    int getPixel(const TPoint<int>& p) override;
    void fill(uint32_t value) override;
    void clear() override;
    void extendEdges() override {}

private:
    std::unique_ptr<uint8_t[]> m_pixels;
    int m_width = 0;
    int m_height = 0;
    int m_format = FORMAT_ARGB32;
    uint32_t m_flags = 0;
};

} // namespace tolvane
