/*
 * Lets tests run tags against a real text layer and read back what the tags did to it.
 * MessageFixture hangs a recording layer into the stage and a capturing backlog into the core,
 * then sends tags through executeTag. The layer notes each call it overrides and passes it on to
 * the real layer, so layout and link state behave as usual, while the backlog only keeps what it
 * gets. Page records and queued tags are reduced to short strings, so a test can compare a whole
 * sequence at once.
 */
#pragma once

// A booted core whose current message layer is a text layer of known
// capacity: a font whose every character is 10 pixels wide, a box of so
// many columns and lines. The layer records the link and clear calls it
// gets and the text it shows.

#include "tests/core/tags/FixedFont.h"
#include "tests/core/tags/TagTestSupport.h"
#include "tests/graphics/MemoryRenderer.h"

#include "graphics/CStage.h"
#include "save/CSaveData.h"
#include "text/CBackLog.h"
#include "text/CFontRenderer.h"
#include "text/CLinkableTextLayer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tagtest {

class CRecordingTextLayer : public CLinkableTextLayer {
public:
    // Keeps a copy of the click callback, so a test can click a link without any pointer input.
    // The colours stay empty for a plain link.
    struct CLink {
        Callback click;
        bool colored = false;
        std::vector<uint32_t> colors;
    };
    using CLinkableTextLayer::CLinkableTextLayer;

    int32_t addChar(const std::string& unit, const std::string& ruby) override
    {
        // The real layer goes first because its result decides: a negative one means the unit was
        // not placed, and then it must not count as shown.
        int32_t result = CLinkableTextLayer::addChar(unit, ruby);
        if (result >= 0)
            shown += unit;
        return result;
    }
    void beginLink(Callback click, Callback rollover, Callback rollout) override
    {
        // The callback is copied before the next line moves it away; in the other order the test
        // would hold a moved-from function.
        links.push_back({click, false, {}});
        CLinkableTextLayer::beginLink(std::move(click), std::move(rollover), std::move(rollout));
    }
    void beginColorLink(Callback click, Callback rollover, Callback rollout, std::vector<uint32_t> colors) override
    {
        links.push_back({click, true, colors});
        CLinkableTextLayer::beginColorLink(std::move(click), std::move(rollover), std::move(rollout), colors);
    }
    void endLink() override
    {
        calls.push_back("endLink");
        CLinkableTextLayer::endLink();
    }
    void enableLinks() override
    {
        calls.push_back("enableLinks");
        CLinkableTextLayer::enableLinks();
    }
    void disableLinks() override
    {
        calls.push_back("disableLinks");
        CLinkableTextLayer::disableLinks();
    }
    void clearText(const TweenList& tweens) override
    {
        // The number of tweens is part of the note, which tells a clearing with an animation from
        // one without.
        calls.push_back("clearText " + std::to_string(tweens.size()));
        shown.clear();
        CLinkableTextLayer::clearText(tweens);
    }
    void clear() override
    {
        // Calls the base's clearText by its qualified name, so a clear is noted once as "clear"
        // and not a second time as "clearText 0".
        calls.push_back("clear");
        shown.clear();
        CLinkableTextLayer::clearText({});
    }

    std::string shown;
    std::vector<CLink> links;
    std::vector<std::string> calls;
};

// Keeps what the page end hands the backlog.
class CCapturingBackLog : public CBackLog {
public:
    // Fonts and blocks are copies, so they outlast later changes to the caller's lists. The layer
    // is only pointed to and must still exist when a test uses it.
    struct CPageCall {
        CTextLayer* layer;
        FontStack fonts;
        BlockList blocks;
        bool includeFonts;
        std::string annotation;
    };
    using CBackLog::CBackLog;
    void addPage(CTextLayer& layer, const FontStack& fonts, const BlockList& blocks, bool includeFonts,
                 const std::string& annotation) override
    {
        // The base is not called, so the real backlog gets no page from this.
        added.push_back({&layer, fonts, blocks, includeFonts, annotation});
    }
    // The "data" of each page's first block.
    std::vector<std::string> firstTexts() const
    {
        // A page without blocks shows as "-", which sets it apart from a page whose first block
        // has empty data.
        std::vector<std::string> out;
        for (const CPageCall& call : added)
            out.push_back(call.blocks.empty() ? "-" : call.blocks.front().getAttribute("data"));
        return out;
    }
    std::vector<CPageCall> added;
};

struct MessageFixture : TagFixture {
    // lines may be a fraction: a box lower than one line.
    explicit MessageFixture(int columns = 10, float lines = 2,
                            std::map<std::string, std::string> files = {{"main.iet", "[wait time=1]"}})
        : TagFixture(std::move(files))
    {
        gpu = std::make_shared<tolvane::test::MemoryRenderer>();
        auto glyphs = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{std::make_shared<CFixedFont>()}, gpu);
        layer = std::make_shared<CRecordingTextLayer>(glyphs, gpu);
        CTextLayer::CProperty& p = layer->getProperty();
        // The size is set before the line height is asked for, as that is worked out from these
        // same properties. Ten columns give a width of 100 pixels, and 1.5 lines leave room for
        // one line but not for a second.
        p.size = 10;
        p.width = 10.0f * static_cast<float>(columns);
        p.height = CTextLayer::lineHeight(p) * lines;
        core->stage->currentMessageLayer = layer;
        backlog = std::make_shared<CCapturingBackLog>(core->stage);
        core->backlog = backlog;
    }
    // The body runs before any member is destroyed, so the tweens are gone while the layer and the
    // renderer still exist.
    ~MessageFixture() { clearTweens(); }

    void tag(const std::string& name, Attributes attributes, bool replay = false)
    {
        core->executeTag(replay, makeBlock(name, attributes, 7));
    }
    // The page record of the current message layer as "tag:data".
    std::vector<std::string> page() const
    {
        std::vector<std::string> out;
        // Indexing creates an empty record when the layer has none yet, so the result is then an
        // empty list.
        for (const CScriptBlock& b : core->saveData->pageRecords[core->currentMessageLayer])
            out.push_back(b.getName() + ":" + b.getAttribute("data"));
        return out;
    }
    // The reserved tags as "tag:data".
    std::vector<std::string> queue() const
    {
        std::vector<std::string> out;
        for (const CScriptBlock& b : core->caret.reservedTags)
            out.push_back(b.getName() + ":" + b.getAttribute("data"));
        return out;
    }
    // Changes the topmost style of the current layer's font stack, which must not be empty.
    void setOverflow(int32_t overflow) { core->fontStacks[core->currentMessageLayer].back().overflow = overflow; }

    std::shared_ptr<tolvane::test::MemoryRenderer> gpu;
    std::shared_ptr<CRecordingTextLayer> layer;
    std::shared_ptr<CCapturingBackLog> backlog;
};

} // namespace tagtest
