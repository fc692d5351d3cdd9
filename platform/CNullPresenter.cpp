/*
 * Draws frames into an array in memory. present gets its two areas from limitPresentAreas, then
 * copies rows when their sizes match and samples the nearest pixel when they differ. Both paths
 * make every drawn pixel opaque and leave the rest of the array as it was.
 */
#include "platform/CNullPresenter.h"

#include "platform/PresentAreas.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

CNullPresenter::CNullPresenter(int width, int height)
{
    setClientSize(width, height);
}

void CNullPresenter::setClientSize(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    // A resize blanks the area, so the last frame does not survive it.
    m_pixels.assign(static_cast<size_t>(m_width) * m_height, 0);
}

bool CNullPresenter::getClientSize(int& width, int& height)
{
    width = m_width;
    height = m_height;
    return m_width < 1 || m_height < 1;
}

uint32_t CNullPresenter::getPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return m_pixels[static_cast<size_t>(y) * m_width + x];
}

bool CNullPresenter::present(const uint8_t* pixels, int width, int height, int pitch, const PresentArea* source,
                             const PresentArea* destination)
{
    PresentArea src, dst;
    if (!pixels || limitPresentAreas(width, height, m_width, m_height, source, destination, src, dst))
        return true;
    // At the same size every pixel is its own sample: no divisions.
    if (src.width == dst.width && src.height == dst.height) {
        const size_t n = static_cast<size_t>(dst.width);
        for (int j = 0; j < dst.height; ++j) {
            // pitch counts bytes while m_width counts pixels, hence the factor 4 on the source
            // side only.
            const uint8_t* row = pixels + static_cast<size_t>(src.y + j) * pitch + static_cast<size_t>(src.x) * 4;
            uint32_t* out = m_pixels.data() + static_cast<size_t>(dst.y + j) * m_width + dst.x;
            std::memcpy(out, row, n * 4);
            for (size_t i = 0; i < n; ++i)
                out[i] |= 0xFF000000u;
        }
        ++m_presents;
        return false;
    }
    // Nearest sampling from the source area into the destination area.
    for (int j = 0; j < dst.height; ++j) {
        // Two source rows stretched to four give 0, 0, 1, 1. As j stays below dst.height, sy stays
        // inside the source area; the 64-bit product keeps large sizes from overflowing.
        int sy = src.y + static_cast<int>(static_cast<long long>(j) * src.height / dst.height);
        const uint8_t* row = pixels + static_cast<size_t>(sy) * pitch;
        uint32_t* out = m_pixels.data() + static_cast<size_t>(dst.y + j) * m_width + dst.x;
        for (int i = 0; i < dst.width; ++i) {
            int sx = src.x + static_cast<int>(static_cast<long long>(i) * src.width / dst.width);
            uint32_t v;
            // Copied bytewise because the caller's pixels need not be aligned for a uint32_t.
            std::memcpy(&v, row + static_cast<size_t>(sx) * 4, 4);
            out[i] = v | 0xFF000000u;
        }
    }
    ++m_presents;
    return false;
}

} // namespace tolvane
