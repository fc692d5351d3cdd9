#pragma once

#include "graphics/CSurface.h"
#include "graphics/IGraphicsRenderer.h"

#include <memory>

namespace tolvane {

class IFramePresenter;
struct PresentArea;

// The software renderer: its own pixels are the frame (format 1, the size
// of the window's drawable area), drawn by the rasteriser and handed to a
// presenter once per frame.
class CGdiRenderer : public CSurface, public IGraphicsRenderer, public std::enable_shared_from_this<CGdiRenderer> {
public:
    // Without a presenter, initialize presents into the SDL window it is
    // given.
    explicit CGdiRenderer(std::shared_ptr<IFramePresenter> presenter = nullptr);
    ~CGdiRenderer() override;

    // Sizes the frame to the presenter's drawable area; true on failure.
    bool initialize(WindowHandle window) override;
    bool beginFrame() override { return false; }
    void endFrame() override { presentAll(); }
    void clear() override { CSurface::clear(); }
    int getWidth() const override { return CSurface::getWidth(); }
    int getHeight() const override { return CSurface::getHeight(); }
    ISurface* getRenderTarget() override { return m_target ? m_target : this; }
    void setRenderTarget(ISurface* target) override;
    void captureScreen(std::shared_ptr<ISurface> out) override;
    int getRenderMode() const override { return m_renderMode; }
    // Mode 1 (a capture) clears the current target, so that a capture in
    // which no layer draws shows nothing instead of an earlier picture. A
    // saved mode 1 given back finds a target nothing has drawn into since.
    void setRenderMode(int mode) override;
    std::shared_ptr<ILayer> createLayer() override;
    std::shared_ptr<ISurface> createSurface() override { return CSurface::create(); }
    std::string compileShader(const std::string&, const std::string&) override { return std::string(); }

    // Shows the frame's source area in the window's destination area, both
    // limited to the frame; true when nothing was left to show.
    virtual bool presentRect(const PresentArea& destination, const PresentArea& source);
    // The whole frame into the whole drawable area; true on failure.
    virtual bool presentAll();
    std::shared_ptr<IFramePresenter> getPresenter() const { return m_presenter; }
    WindowHandle getWindow() const { return m_window; }

private:
    WindowHandle m_window = nullptr;
    std::shared_ptr<IFramePresenter> m_presenter;
    ISurface* m_target = nullptr;
    int m_renderMode = 0;
};

} // namespace tolvane
