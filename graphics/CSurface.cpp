/*
 * Gives a picture in system memory its pixel storage and plain access to it. Until allocate
 * succeeds, and after it refuses, there are no pixels and the size is 0; the other methods check
 * for this before they touch memory. fill and getPixel find their bytes through getRow, which
 * steps by the pitch.
 */
#include "graphics/CSurface.h"

#include <cstring>
#include <new>

namespace tolvane {

bool CSurface::allocate(int width, int height, int format, uint32_t flags)
{
    m_pixels.reset();
    m_width = 0;
    m_height = 0;
    bool validFormat = format == FORMAT_ALPHA8 || format == FORMAT_RGB32 || format == FORMAT_ARGB32;
    // A refusal keeps no size, so that no row operation reaches beyond the
    // missing pixels.
    if (!validFormat || width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE)
        return true;
    // A 3 x 2 ARGB32 picture takes 3 * 2 * 4 = 24 bytes. The new bytes are not zeroed, so fill or
    // clear has to set them before they are read.
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * (format == FORMAT_ALPHA8 ? 1u : 4u);
    try {
        m_pixels.reset(new uint8_t[bytes]);
    } catch (const std::bad_alloc&) {
        return true;
    }
    m_width = width;
    m_height = height;
    m_format = format;
    m_flags = flags;
    return false;
}

// y is not checked: the caller keeps it from 0 to height - 1.
uint8_t* CSurface::getRow(int y)
{
    if (!m_pixels)
        return nullptr;
    return m_pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(getPitch());
}

int CSurface::getPixel(const TPoint<int>& p)
{
    int x = p.getX();
    int y = p.getY();
    if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return -1;
    const uint8_t* row = getRow(y);
    if (m_format == FORMAT_ALPHA8)
        return row[x];
    uint32_t v;
    std::memcpy(&v, row + static_cast<size_t>(x) * 4, 4);
    // An opaque white pixel, 0xFFFFFFFF, also comes back as -1.
    return static_cast<int>(v);
}

void CSurface::fill(uint32_t value)
{
    if (!m_pixels)
        return;
    for (int y = 0; y < m_height; ++y) {
        uint8_t* row = getRow(y);
        if (m_format == FORMAT_ALPHA8) {
            std::memset(row, static_cast<int>(value & 0xFF), static_cast<size_t>(m_width));
            continue;
        }
        for (int x = 0; x < m_width; ++x)
            std::memcpy(row + static_cast<size_t>(x) * 4, &value, 4);
    }
}

void CSurface::clear()
{
    if (m_pixels)
        std::memset(m_pixels.get(), 0, static_cast<size_t>(getByteSize()));
}

} // namespace tolvane
