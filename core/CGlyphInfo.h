#pragma once

#include "foundation/ISerializable.h"
#include "foundation/TPoint.h"

#include <string>

namespace tolvane {

// The click-wait glyph settings of one message layer (tag "glyph").
class CGlyphInfo : public ISerializable {
public:
    void save(CSerializer& archive) const override;
    void load(CSerializer& archive) override;

    // The glyph follows the text (held by the glyph holder) instead of
    // staying where it is in the tree.
    bool homing = false;
    bool glyphSet = false;
    bool rpGlyphSet = false;
    std::string glyphLayer;
    std::string rpGlyphLayer;
    TPoint<int> position{0, 0};
    TPoint<int> rpPosition{0, 0};
};

} // namespace tolvane
