/*
 * Shows and hides the glyph that goes with the current message layer. shownGlyph holds the name of
 * the one on show, and both methods test it first, so a repeated show or hide does nothing. A
 * homing glyph is moved out of the stage tree into glyphHolder, and hideGlyph puts it back under
 * the same name.
 */
#include "core/CTolvane.h"

#include "core/LayerPaths.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

void CTolvane::showGlyph()
{
    if (!shownGlyph.empty())
        return;
    const CGlyphInfo& info = glyphInfos[currentMessageLayer];
    // The block at the caret picks the glyph: one named rp selects the rp glyph and position,
    // while another block, or none at all, selects the plain ones.
    const CScriptBlock* next = getBlock(caret.file, caret.index);
    bool pageEnd = next && next->getName() == "rp";
    if (pageEnd ? (!info.rpGlyphSet || info.rpGlyphLayer.empty()) : (!info.glyphSet || info.glyphLayer.empty()))
        return;
    shownGlyph = pageEnd ? info.rpGlyphLayer : info.glyphLayer;
    const TPoint<int>& position = pageEnd ? info.rpPosition : info.position;
    std::shared_ptr<CLayerSet> layer = stage->rootLayer->findChild(shownGlyph);
    if (!layer)
        return;
    if (!info.homing) {
        layer->setVisible(true);
        return;
    }
    layer->setLeft(static_cast<float>(position.getX()));
    layer->setTop(static_cast<float>(position.getY()));
    layer->setVisible(true);
    glyphHolder->setChild("", layer);
    glyphHolder->flip();
    if (stage->currentMessageLayer)
        stage->currentMessageLayer->attachGlyph(glyphHolder);
    // The local pointer still owns the glyph, so taking its name out of the tree does not destroy
    // it.
    stage->rootLayer->setChild(shownGlyph, nullptr);
    stage->rootLayer->flip();
}

void CTolvane::hideGlyph()
{
    if (shownGlyph.empty())
        return;
    // The holder tells how the glyph was shown: "homing" may have changed
    // since, and a following glyph must go back to the tree either way.
    if (std::shared_ptr<CLayerSet> layer = glyphHolder->findChild("")) {
        layer->setVisible(false);
        glyphHolder->setChild("", nullptr);
        glyphHolder->flip();
        if (stage->currentMessageLayer)
            stage->currentMessageLayer->attachGlyph(nullptr);
        stage->rootLayer->setChild(shownGlyph, layer);
    } else {
        setLayerVisible(*stage, shownGlyph, false);
    }
    shownGlyph.clear();
}

} // namespace tolvane
