/*
 * Holds the pixel buffer that widgets paint into and limits painting to a clip rectangle. resize
 * must come first, since a new canvas has no pixels and an empty clip. Fills replace pixels
 * outright, while blend mixes a colour into what is already there, so backgrounds have to be
 * painted before text.
 */
#include "platform/CWidgetCanvas.h"

#include <algorithm>
#include <cstddef>

namespace tolvane {

void CWidgetCanvas::resize(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    // Earlier contents are discarded: the whole canvas turns opaque black, even when the size is
    // unchanged.
    m_pixels.assign(static_cast<size_t>(m_width) * m_height, 0xFF000000u);
    resetClip();
}

uint32_t CWidgetCanvas::getPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    return m_pixels[static_cast<size_t>(y) * m_width + x];
}

void CWidgetCanvas::setClip(int x, int y, int width, int height)
{
    // A new clip replaces the previous one rather than narrowing it, so nested clips are not
    // restored.
    m_clipLeft = std::max(x, 0);
    m_clipTop = std::max(y, 0);
    m_clipRight = std::min(x + width, m_width);
    m_clipBottom = std::min(y + height, m_height);
}

void CWidgetCanvas::resetClip()
{
    setClip(0, 0, m_width, m_height);
}

bool CWidgetCanvas::inClip(int x, int y) const
{
    return x >= m_clipLeft && x < m_clipRight && y >= m_clipTop && y < m_clipBottom;
}

void CWidgetCanvas::fillRect(int x, int y, int width, int height, uint32_t color)
{
    int left = std::max(x, m_clipLeft);
    int top = std::max(y, m_clipTop);
    int right = std::min(x + width, m_clipRight);
    int bottom = std::min(y + height, m_clipBottom);
    for (int row = top; row < bottom; ++row)
        std::fill(m_pixels.begin() + static_cast<std::ptrdiff_t>(row) * m_width + left,
                  m_pixels.begin() + static_cast<std::ptrdiff_t>(row) * m_width + right, color);
}

void CWidgetCanvas::frameRect(int x, int y, int width, int height, uint32_t color)
{
    fillRect(x, y, width, 1, color);
    fillRect(x, y + height - 1, width, 1, color);
    fillRect(x, y, 1, height, color);
    fillRect(x + width - 1, y, 1, height, color);
}

void CWidgetCanvas::blend(int x, int y, uint32_t color, uint8_t coverage)
{
    // The index below has no bounds test of its own; it depends on the clip lying within the
    // canvas.
    if (!inClip(x, y) || coverage == 0)
        return;
    uint32_t& pixel = m_pixels[static_cast<size_t>(y) * m_width + x];
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t under = (pixel >> shift) & 0xFF;
        uint32_t over = (color >> shift) & 0xFF;
        // Weighted average for each channel, rounded down: black at coverage 64 over 255 leaves
        // 255 * 191 / 255 = 191. The colour's own alpha is ignored and the result is opaque.
        result |= ((over * coverage + under * (255 - coverage)) / 255) << shift;
    }
    pixel = result;
}

} // namespace tolvane
