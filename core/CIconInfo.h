#pragma once

#include "foundation/ISerializable.h"

#include <string>

namespace tolvane {

// An indicator of one message layer: whether it is to be shown and the
// dotted path of its layer.
class CIconInfo : public ISerializable {
public:
    void save(CSerializer& archive) const override;
    void load(CSerializer& archive) override;

    bool shown = false;
    std::string layer;
};

} // namespace tolvane
