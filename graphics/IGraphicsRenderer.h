#pragma once

#include "shell/CWindow.h"

#include <memory>
#include <string>

namespace tolvane {

class ILayer;
class ISurface;

// Everything that draws goes through the one renderer the stage makes;
// layers and surfaces are asked of it so that the same tree runs on every
// renderer.
class IGraphicsRenderer {
public:
    virtual ~IGraphicsRenderer() = default;
    // True on failure.
    virtual bool initialize(WindowHandle window) = 0;
    virtual bool beginFrame() = 0;
    virtual void endFrame() = 0;
    virtual void clear() = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual ISurface* getRenderTarget() = 0;
    // Null returns to the screen.
    virtual void setRenderTarget(ISurface* target) = 0;
    virtual void captureScreen(std::shared_ptr<ISurface> out) = 0;
    // 0 normal; 1 while a transition's back pages are rendered.
    virtual int getRenderMode() const = 0;
    virtual void setRenderMode(int mode) = 0;
    virtual std::shared_ptr<ILayer> createLayer() = 0;
    virtual std::shared_ptr<ISurface> createSurface() = 0;
    // The compiler's error text, empty on success.
    virtual std::string compileShader(const std::string& name, const std::string& effectText) = 0;
};

} // namespace tolvane
