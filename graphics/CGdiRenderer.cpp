/*
 * Renders in software into its own surface and hands the finished frame to a presenter. initialize
 * has to succeed first, since it asks for the drawable area and allocates the pixels that
 * presentAll and presentRect look for. Drawing can be steered to another surface with
 * setRenderTarget, while presenting and captureScreen keep using the frame.
 */
#include "graphics/CGdiRenderer.h"

#include "graphics/CLayer.h"
#include "graphics/Rasteriser.h"
#include "platform/CSdlSurfacePresenter.h"

#include <algorithm>

namespace tolvane {

CGdiRenderer::CGdiRenderer(std::shared_ptr<IFramePresenter> presenter) : m_presenter(std::move(presenter))
{
    m_format = FORMAT_RGB32;
}

CGdiRenderer::~CGdiRenderer() = default;

bool CGdiRenderer::initialize(WindowHandle window)
{
    m_window = window;
    // A presenter passed to the constructor wins over the window.
    if (!m_presenter && window)
        m_presenter = std::make_shared<CSdlSurfacePresenter>(window);
    if (!m_presenter)
        return true;
    int width, height;
    if (m_presenter->getClientSize(width, height))
        return true;
    if (allocate(width, height, FORMAT_RGB32, 0))
        return true;
    CSurface::clear();
    return false;
}

void CGdiRenderer::captureScreen(std::shared_ptr<ISurface> out)
{
    if (!out || out->allocate(CSurface::getWidth(), CSurface::getHeight(), FORMAT_RGB32, 0))
        return;
    BlitRect all;
    all.width = CSurface::getWidth();
    all.height = CSurface::getHeight();
    all.valid = true;
    // The source is the frame itself, even while another render target is set.
    copyRect(*out, *this, all);
}

void CGdiRenderer::setRenderTarget(ISurface* target)
{
    // A target handed back after a capture keeps its picture, whatever the
    // mode still is.
    m_target = target;
}

void CGdiRenderer::setRenderMode(int mode)
{
    m_renderMode = mode;
    if (mode == 1) {
        getRenderTarget()->lock();
        getRenderTarget()->clear();
    }
}

std::shared_ptr<ILayer> CGdiRenderer::createLayer()
{
    // shared_from_this would throw when no shared_ptr owns the renderer; locking the weak pointer
    // gives the layer a null one instead.
    return std::make_shared<CLayer>(weak_from_this().lock());
}

bool CGdiRenderer::presentRect(const PresentArea& destination, const PresentArea& source)
{
    if (!m_presenter || !m_pixels)
        return true;
    return m_presenter->present(m_pixels.get(), CSurface::getWidth(), CSurface::getHeight(), getPitch(), &source,
                                &destination);
}

bool CGdiRenderer::presentAll()
{
    if (!m_presenter || !m_pixels)
        return true;
    return m_presenter->present(m_pixels.get(), CSurface::getWidth(), CSurface::getHeight(), getPitch(), nullptr,
                                nullptr);
}

} // namespace tolvane
