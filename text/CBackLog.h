#pragma once

#include "foundation/CScriptBlock.h"
#include "foundation/TRect.h"
#include "graphics/CLayer.h"
#include "text/CFontProperty.h"
#include "text/CTextLayer.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CLinkableTextLayer;
class CStage;

// The finished pages of the reader, shown again as a scrolling list (the
// backlog bound into the layer tree) or one page at a time in a message
// layer (page mode). A page is kept as the script blocks that printed it and
// the font states it began with. The block records (and with them storing
// and replaying pages, the list layout and the archive form) join with the
// script block type; page mode already turns over whatever pages are held.
class CBackLog : public CLayer {
public:
    struct CPage {
        // Outline of the page's text in its own coordinates.
        TRect<float> box;
        TRect<float> placedBox;
        std::string annotation;
        std::shared_ptr<CLinkableTextLayer> layer;
        float y = 0;
    };
    using FontStack = std::deque<CFontProperty>;
    using BlockList = std::vector<CScriptBlock>;

    // Every page layer is a copy of the stage's current message layer as it
    // is now.
    explicit CBackLog(const std::shared_ptr<CStage>& stage);

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;

    // Stores a finished page: nothing without a "print" block; at most 101
    // pages are kept.
    virtual void addPage(CTextLayer& layer, const FontStack& fonts, const BlockList& blocks, bool includeFonts,
                         const std::string& annotation);
    // Replays a page's blocks into layer, fully shown.
    virtual void buildPageLayer(const FontStack& fonts, const BlockList& blocks, bool topAtZero,
                                const std::shared_ptr<CLinkableTextLayer>& layer);
    // Plays a "voice" block again when its page's link is clicked; the core
    // sets it (its "seplay" handler, replaying).
    std::function<void(const CScriptBlock&)> voicePlayer;

    // Scrolls within the list: below the scroll limit, above 0; nothing
    // while the list is not taller than the screen.
    void setTop(float top) override;

    // Page mode: one step with the decide state of the two paging roles;
    // true when there is no page to turn to and the mode has to end.
    virtual bool turnPage(bool up, bool down);
    // Drops the layers built for the display and resets the displayed range.
    virtual void releasePageLayers();
    virtual std::deque<FontStack>& getPageFontStacks() { return pageFontStacks; }
    // The script blocks that printed each page, as long as pages.
    virtual std::deque<BlockList>& getPageBlocks() { return pageBlocks; }
    // down-in, down-out, up-in or up-out effects of page mode.
    virtual CTextLayer::TweenList& getScrollTweens(bool up, bool out);

    std::deque<CPage> pages;
    std::deque<FontStack> pageFontStacks;
    std::deque<BlockList> pageBlocks;
    float marginTop = 0;
    float marginMiddle = 0;
    float marginBottom = 0;
    int32_t firstDisplayedPage = -1;
    int32_t lastDisplayedPage = -1;
    float scrollLimit = 0;
    // Page mode: the message layer that shows the current page.
    std::shared_ptr<CLinkableTextLayer> pageLayer;
    CTextLayer::TweenList downInTweens;
    CTextLayer::TweenList downOutTweens;
    CTextLayer::TweenList upInTweens;
    CTextLayer::TweenList upOutTweens;

protected:
    // Puts page index into the page layer in the font state it began with.
    void showPage(int32_t index);

    std::weak_ptr<CStage> m_stage;
    std::shared_ptr<CLinkableTextLayer> m_template;
};

} // namespace tolvane
