#pragma once

#include "text/CTextLayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

// A text layer in which runs of text can be links; the stage's message
// layers are of this class. While a link is open every character placed
// joins it, and the link answers the pointer as one unit.
class CLinkableTextLayer : public CTextLayer {
public:
    using Callback = std::function<void()>;

    using CTextLayer::CTextLayer;

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;

    // Highlighted by a pulsing white rectangle over each character.
    virtual void beginLink(Callback click, Callback rollover, Callback rollout);
    // Highlighted by the characters drawn again in text, shadow and outline
    // colours (0xRRGGBB; missing ones are 0).
    virtual void beginColorLink(Callback click, Callback rollover, Callback rollout,
                                std::vector<uint32_t> colors);
    virtual void endLink();
    virtual void enableLinks();
    virtual void disableLinks();
    virtual bool isLinkOpen() const { return m_linkOpen; }
    virtual size_t getLinkCount() const { return m_linkCount; }

protected:
    bool m_linkOpen = false;
    size_t m_linkCount = 0;
};

} // namespace tolvane
