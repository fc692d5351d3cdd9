#include "text/CLinkableTextLayer.h"

namespace tolvane {

std::unique_ptr<IDisplayObject> CLinkableTextLayer::clone(bool copyState) const
{
    auto copy = std::make_unique<CLinkableTextLayer>(m_fontRenderer, m_textRenderer);
    if (copyState)
        copy->copyTextState(*this);
    return copy;
}

void CLinkableTextLayer::beginLink(Callback, Callback, Callback)
{
    m_linkOpen = true;
    ++m_linkCount;
}

void CLinkableTextLayer::beginColorLink(Callback click, Callback rollover, Callback rollout, std::vector<uint32_t>)
{
    beginLink(std::move(click), std::move(rollover), std::move(rollout));
}

void CLinkableTextLayer::endLink()
{
    m_linkOpen = false;
}

void CLinkableTextLayer::enableLinks()
{
}

void CLinkableTextLayer::disableLinks()
{
}

} // namespace tolvane
