#include "graphics/CSurface.h"

#include <cstring>

namespace tolvane {

bool CSurface::allocate(int width, int height, int format, uint32_t flags)
{
    m_pixels.reset();
    m_width = width;
    m_height = height;
    m_format = format;
    m_flags = flags;
    const bool valid = (format == FORMAT_ALPHA8 || format == FORMAT_RGB32 || format == FORMAT_ARGB32) && width >= 0 &&
                       height >= 0 && width <= MAX_SIDE && height <= MAX_SIDE;
    if (!valid) {
        m_width = m_height = 0;
        return true;
    }
    // At most 16384 x 16384 x 4 bytes: the size fits both size_t and int.
    const size_t bytes = size_t(width) * size_t(height) * size_t(getBytesPerPixel());
    if (bytes != 0)
        m_pixels.reset(new uint8_t[bytes]);
    return false;
}

uint8_t* CSurface::getRow(int y)
{
    if (!m_pixels)
        return nullptr;
    return m_pixels.get() + ptrdiff_t(y) * getPitch();
}

int CSurface::getPixel(const TPoint<int>& p)
{
    const uint8_t* row = getRow(p.getY());
    if (!row)
        return -1;
    if (m_format == FORMAT_ALPHA8)
        return row[p.getX()];
    const uint8_t* px = row + size_t(p.getX()) * 4;
    return int(uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16 | uint32_t(px[3]) << 24);
}

void CSurface::fill(uint32_t value)
{
    for (int y = 0; y < m_height; ++y) {
        uint8_t* row = getRow(y);
        if (!row)
            return;
        if (m_format == FORMAT_ALPHA8) {
            std::memset(row, int(value & 0xFF), size_t(m_width));
            continue;
        }
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        for (int x = 0; x < m_width; ++x)
            std::memcpy(row + size_t(x) * 4, bytes, 4);
    }
}

void CSurface::clear()
{
    if (m_pixels)
        std::memset(m_pixels.get(), 0, size_t(getByteSize()));
}

} // namespace tolvane
