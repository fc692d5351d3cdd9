#pragma once

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/IGraphicsRenderer.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tolvane::test {

// A renderer that draws nothing and makes plain layers and system-memory
// surfaces; safe to ask from several threads.
class MemoryRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<MemoryRenderer> {
public:
    bool initialize(WindowHandle) override { return false; }
    bool beginFrame() override { return false; }
    void endFrame() override {}
    void clear() override {}
    int getWidth() const override { return 0; }
    int getHeight() const override { return 0; }
    ISurface* getRenderTarget() override { return nullptr; }
    void setRenderTarget(ISurface*) override {}
    void captureScreen(std::shared_ptr<ISurface>) override {}
    int getRenderMode() const override { return 0; }
    void setRenderMode(int) override {}
    std::shared_ptr<ILayer> createLayer() override { return std::make_shared<CLayer>(shared_from_this()); }
    std::shared_ptr<ISurface> createSurface() override
    {
        ++surfacesMade;
        return makeSurface ? makeSurface() : CSurface::create();
    }
    std::string compileShader(const std::string&, const std::string&) override { return {}; }

    std::atomic<int> surfacesMade{0};
    // Replaces the plain surfaces when set (before any thread asks).
    std::function<std::shared_ptr<ISurface>()> makeSurface;
};

} // namespace tolvane::test
