/*
 * Opens, closes, enables and disables clickable links on the stage's current message layer. The
 * opening handler binds a copy of its own tag to the click, so clicking hands that block to
 * invokeHandler. Opening and closing blocks go into the page record unless they are being replayed
 * from it, even when there is no layer to draw on; enabling and disabling leave no record.
 */
#include "core/CTolvane.h"

#include "core/tags/MessagePage.h"
#include "graphics/CStage.h"
#include "platform/Numbers.h"
#include "text/CLinkableTextLayer.h"

#include <cstdlib>

namespace tolvane {

namespace {

// The text is read as base 16, so "ff8000" gives 16744448; a missing attribute or text without hex
// digits gives 0.
uint32_t hexColor(const CScriptBlock& block, const char* name)
{
    if (!block.hasAttribute(name))
        return 0;
    return static_cast<uint32_t>(std::strtoul(block.getAttribute(name).c_str(), nullptr, 16));
}

} // namespace

void CTolvane::tagLink(CScriptBlock& block, bool replay)
{
    // A link without a file leads into the file that holds it, also when
    // a load re-creates it from the page record.
    if (!block.hasAttribute("file"))
        block.setAttribute("file", caret.file);
    std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer;
    if (layer) {
        // The click comes after this handler has returned, so the closure owns a copy of the
        // block, taken once the file has been filled in.
        CScriptBlock target = block;
        auto click = [this, target]() { invokeHandler(target); };
        // A type other than 0 or 1 begins no link, though the block is still recorded.
        const int32_t type = atol32(block.getAttribute("type").c_str());
        if (type == 0) {
            layer->beginLink(click, nullptr, nullptr);
        } else if (type == 1) {
            layer->beginColorLink(click, nullptr, nullptr,
                                  {hexColor(block, "color"), hexColor(block, "shadowcolor"),
                                   hexColor(block, "outlinecolor")});
        }
    }
    if (!replay)
        recordPageBlock(*this, block);
}

void CTolvane::tagCloseLink(CScriptBlock& block, bool replay)
{
    if (std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer)
        layer->endLink();
    if (!replay)
        recordPageBlock(*this, block);
}

void CTolvane::tagLinkreset(CScriptBlock&, bool)
{
    if (std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer)
        layer->enableLinks();
}

void CTolvane::tagLinkdisable(CScriptBlock&, bool)
{
    if (std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer)
        layer->disableLinks();
}

} // namespace tolvane
