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
    copyRect(*out, *this, all);
}

void CGdiRenderer::setRenderTarget(ISurface* target)
{
    m_target = target;
    if (m_renderMode == 1) {
        getRenderTarget()->lock();
        getRenderTarget()->clear();
    }
}

void CGdiRenderer::setRenderMode(int mode)
{
    bool entering = mode == 1 && m_renderMode != 1;
    m_renderMode = mode;
    if (entering) {
        getRenderTarget()->lock();
        getRenderTarget()->clear();
    }
}

std::shared_ptr<ILayer> CGdiRenderer::createLayer()
{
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
