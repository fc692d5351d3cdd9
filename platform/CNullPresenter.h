#pragma once

#include "platform/IFramePresenter.h"

#include <vector>

namespace tolvane {

// A presenter without a window: a drawable area of a chosen size that keeps
// the last frame shown into it, stretched as a window would show it.
class CNullPresenter : public IFramePresenter {
public:
    CNullPresenter(int width, int height);

    bool getClientSize(int& width, int& height) override;
    bool present(const uint8_t* pixels, int width, int height, int pitch, const PresentArea* source,
                 const PresentArea* destination) override;

    void setClientSize(int width, int height);
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // The area's pixels as 0xAARRGGBB values, row by row (0 before any frame).
    const std::vector<uint32_t>& getPixels() const { return m_pixels; }
    uint32_t getPixel(int x, int y) const;
    int getPresentCount() const { return m_presents; }

private:
    int m_width;
    int m_height;
    std::vector<uint32_t> m_pixels;
    int m_presents = 0;
};

} // namespace tolvane
