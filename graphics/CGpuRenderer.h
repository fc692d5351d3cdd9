#pragma once

#include "graphics/IGraphicsRenderer.h"

namespace tolvane {

// The GPU renderer. Only what the engine calls beyond the renderer
// interface is declared so far; the renderer itself comes with the GPU layer
// of the platform.
class CGpuRenderer : public IGraphicsRenderer {
public:
    // Rebuilds the device for the window's client size (restoring a
    // minimised window first); true on failure.
    virtual bool changeMode(WindowHandle window, int colourType, bool windowed) = 0;
};

} // namespace tolvane
