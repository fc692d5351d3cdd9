#pragma once

#include "foundation/CScriptBlock.h"
#include "foundation/ISerializable.h"
#include "text/CTextLayer.h"

#include <string>

namespace tolvane {

// One font state: a text style plus the overflow flag. The engine keeps its
// default font, the per-layer font stacks and the backlog's page fonts as
// these, copied by value.
class CFontProperty : public ISerializable, public CTextLayer::CProperty {
public:
    // The archive layout written today; older ones are still read.
    static constexpr int32_t FORMAT_VERSION = 2;

    CFontProperty() = default;
    CFontProperty(const CFontProperty&) = default;
    CFontProperty& operator=(const CFontProperty&) = default;
    ~CFontProperty() override = default;

    void save(CSerializer& archive) const override;
    void load(CSerializer& archive) override;

    // A tag's attributes; absent ones leave their field alone, numbers are
    // stored as computed, without range limits.
    virtual void setFromAttributes(const CScriptBlock::Attributes& attributes);

    // "font" followed by ",name,value" pairs in a fixed order, the comma
    // form that the tag "tag" accepts. A face holding "," or "\" is escaped
    // so that it comes back unchanged.
    virtual std::string toString() const;

    // 0: overflowing text queues a click wait, a page break and the rest.
    int32_t overflow = 0;
};

} // namespace tolvane
