#pragma once

#include "text/CTextLayer.h"

#include <string>

namespace tolvane {

// One font state: a text style plus the overflow flag. The engine keeps its
// default font and the per-layer font stacks as these, copied by value.
// Writing to and reading from the keyed archive joins when the archive is
// available.
class CFontProperty : public CTextLayer::CProperty {
public:
    CFontProperty() = default;
    virtual ~CFontProperty() = default;

    // "font" followed by ",name,value" pairs in a fixed order, the comma
    // form that the tag "tag" accepts.
    virtual std::string toString() const;

    // 0: overflowing text queues a click wait, a page break and the rest.
    int32_t overflow = 0;
};

} // namespace tolvane
