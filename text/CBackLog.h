#pragma once

#include "foundation/CScriptBlock.h"
#include "foundation/ISerializable.h"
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
// the font states it began with; only its outline is measured when it is
// stored, so that the list is laid out and culled without building pages.
class CBackLog : public CLayer, public ISerializable, public std::enable_shared_from_this<CBackLog> {
public:
    class CPage : public ISerializable {
    public:
        // The box only: the rest is rebuilt when the list is laid out.
        void save(CSerializer& archive) const override;
        void load(CSerializer& archive) override;

        // Outline of the page's text in its own coordinates, left and top
        // 0, right and bottom inclusive; 0, 0, -1, -1 for a page without
        // a glyph.
        TRect<float> box = TRect<float>::fromEdges(0, 0, -1, -1);
        // The box moved down by y.
        TRect<float> placedBox;
        std::string annotation;
        // Built while the page is in the displayed range of the list.
        std::shared_ptr<CLinkableTextLayer> layer;
        float y = 0;
    };
    using FontStack = std::deque<CFontProperty>;
    using BlockList = std::vector<CScriptBlock>;

    // Every page layer is a copy of the stage's current message layer as it
    // is now.
    explicit CBackLog(const std::shared_ptr<CStage>& stage);
    ~CBackLog() override;

    std::unique_ptr<IDisplayObject> clone(bool copyState) const override;
    // Lays the list out at its first update, then keeps page layers built
    // for exactly the pages that meet the screen. A page layer that leaves
    // is neither updated nor drawn and is destroyed in the next frame that
    // builds no page (at most four wait; the oldest goes first). The
    // characters, blocks and lines of the pages that left are made new for
    // the pages built next, and the first update also builds the page
    // before the newest for them.
    void onUpdate(const CMatrix2D& world, float alpha, int32_t flags) override;
    void onDraw(const CMatrix2D& world, float alpha, int32_t flags) override;
    void commitChanges() override;

    // Stores a finished page: nothing without a "print" block; at most 101
    // pages are kept.
    virtual void addPage(CTextLayer& layer, const FontStack& fonts, const BlockList& blocks, bool includeFonts,
                         const std::string& annotation);
    // Replays a page's blocks into layer, fully shown; text between "voice"
    // and "/voice" becomes a link that plays the voice again.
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
    // Drops the layers built for the display (and those waiting to go) and
    // resets the displayed range.
    virtual void releasePageLayers();
    virtual std::deque<FontStack>& getPageFontStacks() { return pageFontStacks; }
    // The script blocks that printed each page, as long as pages.
    virtual std::deque<BlockList>& getPageBlocks() { return pageBlocks; }
    // down-in, down-out, up-in or up-out effects of page mode.
    virtual CTextLayer::TweenList& getScrollTweens(bool up, bool out);

    // Pages, their fonts and blocks, and the page-mode effects (which need
    // the save data's archive extension for text tween records). A load
    // keeps what the archive lacks, and cuts the three page lists to the
    // length they share.
    void save(CSerializer& archive) const override;
    void load(CSerializer& archive) override;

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
    // A fresh copy of the template with page index replayed into it, at
    // the page's place in the list.
    void buildListPage(int32_t index);
    // The game picture mapped into the backlog's coordinates; false when
    // there is no screen.
    bool visibleArea(const CMatrix2D& world, BoundingPolygon& area) const;
    // Takes the page's layer off the list to wait for a frame without a build.
    void letGo(CPage& page);
    // Clears a page layer that left into the spares of the pages to come.
    void keepStorage(CLinkableTextLayer& layer);

    std::weak_ptr<CStage> m_stage;
    std::shared_ptr<CLinkableTextLayer> m_template;
    std::deque<std::shared_ptr<CLinkableTextLayer>> m_leaving;
    // The characters, blocks and lines of the pages that left.
    CTextLayer::CSpares m_spares;
    // Off, every page is built of fresh objects (the tests compare both).
    bool m_reuseStorage = true;
};

} // namespace tolvane
