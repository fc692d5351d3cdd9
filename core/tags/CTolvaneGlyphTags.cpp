/*
 * Sets for each message layer which layers act as its glyphs and where they stand, hiding each
 * layer as it is named, while a tag that omits a position or "homing" keeps the earlier value.
 */
#include "core/CTolvane.h"

#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "platform/Numbers.h"

namespace tolvane {

namespace {

void hideLayer(CStage& stage, const std::string& path)
{
    // A path that leads to no layer is passed over; the caller keeps the name all the same.
    if (std::shared_ptr<CLayerSet> layer = stage.rootLayer->findChild(path))
        layer->setVisible(false);
}

// "left" and "top" (or their page-end forms) move the point where given.
void readPosition(const CScriptBlock& block, const char* left, const char* top, TPoint<int>& position)
{
    if (block.hasAttribute(left))
        position.setX(atol32(block.getAttribute(left).c_str()));
    if (block.hasAttribute(top))
        position.setY(atol32(block.getAttribute(top).c_str()));
}

} // namespace

void CTolvane::tagGlyph(CScriptBlock& block, bool)
{
    CGlyphInfo& info = glyphInfos[currentMessageLayer];
    // Without "layer" the glyph is off; its path stays for a later tag.
    info.glyphSet = block.hasAttribute("layer");
    if (info.glyphSet) {
        info.glyphLayer = block.getAttribute("layer");
        hideLayer(*stage, info.glyphLayer);
    }
    readPosition(block, "left", "top", info.position);
    if (block.hasAttribute("rplayer")) {
        info.rpGlyphSet = true;
        info.rpGlyphLayer = block.getAttribute("rplayer");
        readPosition(block, "rpleft", "rptop", info.rpPosition);
        hideLayer(*stage, info.rpGlyphLayer);
    } else {
        // Falls back to the ordinary glyph, so its fields must be settled first: layer="g"
        // left="10" puts both on "g" at x 10. "rpleft" and "rptop" are not read in this case.
        info.rpGlyphSet = info.glyphSet;
        info.rpGlyphLayer = info.glyphLayer;
        info.rpPosition = info.position;
    }
    if (block.hasAttribute("homing"))
        info.homing = block.getAttribute("homing") != "0";
}

} // namespace tolvane
