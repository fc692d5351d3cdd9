#pragma once

#include <cstdint>

namespace tolvane {

// A rectangle of pixels for presenting: origin and size.
struct PresentArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where a software renderer's finished frame goes: a window's drawable area,
// or memory in tests. Frames are 32-bit pixels, bytes blue, green, red,
// ignored, rows top to bottom.
class IFramePresenter {
public:
    virtual ~IFramePresenter() = default;
    // The drawable area's size; a minimised window is restored first. True
    // when there is no area of at least 1 x 1.
    virtual bool getClientSize(int& width, int& height) = 0;
    // Shows the frame's source area (whole frame when null) in the drawable
    // area's destination area (the whole area when null), stretched when the
    // two sizes differ. Both areas are limited to the frame and the drawable
    // area; true when nothing was left to show or the copy failed.
    virtual bool present(const uint8_t* pixels, int width, int height, int pitch, const PresentArea* source,
                         const PresentArea* destination) = 0;
};

} // namespace tolvane
