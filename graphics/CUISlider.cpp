#include "graphics/CUISlider.h"

namespace tolvane {

CUISlider::CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders)
    : m_renderer(std::move(renderer)), m_imageLoaders(std::move(imageLoaders))
{
}

std::unique_ptr<IDisplayObject> CUISlider::clone(bool copyState) const
{
    auto copy = std::make_unique<CUISlider>(m_renderer, m_imageLoaders);
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

bool CUISlider::setProperties(const Properties&)
{
    return true;
}

} // namespace tolvane
