#pragma once

#include "text/CTextLayer.h"

namespace tolvane {

// A text layer in which runs of text can be links; the stage's message
// layers are of this class. Links are made while text is printed, so a
// layer without text has none and switching them changes nothing.
class CLinkableTextLayer : public CTextLayer {
public:
    using CTextLayer::CTextLayer;

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;

    virtual void enableLinks();
    virtual void disableLinks();
};

} // namespace tolvane
