#include "text/CLinkableTextLayer.h"

namespace tolvane {

std::unique_ptr<IDisplayObject> CLinkableTextLayer::clone(bool copyState) const
{
    auto copy = std::make_unique<CLinkableTextLayer>(m_fontRenderer, m_textRenderer);
    if (copyState)
        copy->copyTextState(*this);
    return copy;
}

void CLinkableTextLayer::enableLinks()
{
}

void CLinkableTextLayer::disableLinks()
{
}

} // namespace tolvane
