#pragma once

#include <cstdint>
#include <vector>

namespace tolvane {

// What the widgets draw into: 32-bit pixels 0xAARRGGBB, row by row, with a
// clip rectangle that every drawing call respects.
class CWidgetCanvas {
public:
    void resize(int width, int height);
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    const std::vector<uint32_t>& getPixels() const { return m_pixels; }
    uint32_t getPixel(int x, int y) const;

    // Clip to the rectangle (intersected with the canvas); reset clears it.
    void setClip(int x, int y, int width, int height);
    void resetClip();

    void fillRect(int x, int y, int width, int height, uint32_t color);
    void frameRect(int x, int y, int width, int height, uint32_t color);
    // Blends color into the pixel with coverage 0-255.
    void blend(int x, int y, uint32_t color, uint8_t coverage);

private:
    bool inClip(int x, int y) const;

    int m_width = 0;
    int m_height = 0;
    std::vector<uint32_t> m_pixels;
    int m_clipLeft = 0;
    int m_clipTop = 0;
    int m_clipRight = 0;
    int m_clipBottom = 0;
};

} // namespace tolvane
