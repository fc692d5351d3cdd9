// The backlog: storing pages, replaying them, the culled list with its
// scrolling, page mode and the archive form.

#include "FontFixtures.h"

#include "foundation/CSerializer.h"
#include "foundation/EngineCharset.h"
#include "foundation/ISerializerExtension.h"
#include "graphics/CStage.h"
#include "shell/CInputBase.h"
#include "graphics/TweenRegistry.h"
#include "tests/graphics/MemoryRenderer.h"
#include "text/CBackLog.h"
#include "text/CFontRenderer.h"
#include "text/CLinkableTextLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using Blocks = CBackLog::BlockList;

// Attributes are set in the order given, so a test can write a script tag in one line.
CScriptBlock tag(const std::string& name, std::vector<std::pair<std::string, std::string>> attributes = {})
{
    CScriptBlock block(name, 1);
    for (auto& [key, value] : attributes)
        block.setAttribute(key, value);
    return block;
}

CScriptBlock print(const std::string& text)
{
    return tag("print", {{"data", text}});
}

// The size doubles as a label: tests tell font states apart by it after they have been stored, cut
// or popped.
CFontProperty fontOfSize(int32_t size)
{
    CFontProperty font;
    font.size = size;
    return font;
}

// A screen of a given size.
class ScreenRenderer : public MemoryRenderer {
public:
    // Width and height are plain fields, so a test can shrink the screen between two updates and
    // watch the list lay itself out again.
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    std::shared_ptr<ILayer> createLayer() override
    {
        // Counted so that a test can prove scrolling makes no further layers once enough exist.
        ++layersMade;
        return MemoryRenderer::createLayer();
    }
    int width = 640;
    int height = 480;
    int layersMade = 0;
};

// Keeps the link callbacks, which the links themselves run on a click.
class LinkLayer : public CLinkableTextLayer {
public:
    using CLinkableTextLayer::CLinkableTextLayer;
    // The base class gets a null click, so the callback is reachable through clicks alone and a
    // test can run it without any mouse input. The rollover callbacks pass through unchanged.
    void beginLink(Callback click, Callback rollover, Callback rollout) override
    {
        clicks.push_back(std::move(click));
        CLinkableTextLayer::beginLink(nullptr, std::move(rollover), std::move(rollout));
    }
    // Counts the call without passing it to the base class; the tests read the number to see that
    // a click turned the links on again.
    void enableLinks() override { ++enables; }
    std::vector<Callback> clicks;
    int enables = 0;
};

// The text of a layer's base characters, one block per entry.
std::vector<std::string> blockTexts(const CTextLayer& layer)
{
    // Each entry is a pair of counts, base characters then ruby: a block of two characters under a
    // three-letter ruby gives 2+3.
    std::vector<std::string> out;
    for (const auto& line : layer.getLines()) {
        for (const auto& block : line->blocks)
            out.push_back(std::to_string(block->characters.size()) + "+" +
                          std::to_string(block->rubyCharacters.size()));
    }
    return out;
}

// Ruby characters are left out, so the result can be compared with the length of the printed text.
size_t characterCount(const CTextLayer& layer)
{
    size_t n = 0;
    for (const auto& line : layer.getLines())
        for (const auto& block : line->blocks)
            n += block->characters.size();
    return n;
}

// Message layers over a fake font whose glyphs are 10 x 10 with an advance
// of 10, on a screen of 640 x 480.
class Backlog : public testing::Test {
protected:
    void SetUp() override
    {
        // The charset is global to the engine. It is set before the layers are made and put back
        // in TearDown, or later tests would run with UTF-8.
        setEngineCharset(CHARSET_UTF8);
        font = std::make_shared<FakeFont>();
        font->setImage(0, 0, 10, 10, 10);
        font->refusedCode = ' ';
        gpu = std::make_shared<ScreenRenderer>();
        fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, gpu);
        stage = std::make_shared<CStage>(nullptr, nullptr, gpu);
        // Page layers take their style from the current message layer, so one is in place before
        // the backlog is made.
        stage->currentMessageLayer = makeLayer();
        backlog = std::make_shared<CBackLog>(stage);
    }
    void TearDown() override
    {
        // The backlog goes before the stage it was built on, and the tweens, which are global, are
        // cleared so that none reaches the next test.
        backlog.reset();
        stage.reset();
        clearTweens();
        setEngineCharset(CHARSET_SHIFT_JIS);
    }
    std::shared_ptr<LinkLayer> makeLayer()
    {
        auto layer = std::make_shared<LinkLayer>(fonts, gpu);
        layer->setCharset(CHARSET_UTF8);
        layer->getProperty().width = 400;
        layer->getProperty().size = 20;
        return layer;
    }
    // Pages of the given heights, each printing "page n".
    void addPages(const std::vector<float>& heights)
    {
        // Boxes have inclusive edges, so a height of 100 is stored as 0 to 99. The three lists run
        // in parallel, one entry in each for a page, and have to grow together.
        for (float h : heights) {
            CBackLog::CPage page;
            page.box = TRect<float>::fromEdges(0, 0, 99, h - 1);
            backlog->pages.push_back(page);
            backlog->pageFontStacks.emplace_back();
            // The page is already in the list here, so size() - 1 is its own index and the first
            // text is page0.
            backlog->pageBlocks.push_back({print("page" + std::to_string(backlog->pages.size() - 1))});
        }
    }
    void update() { backlog->update(CMatrix2D(), 1.0f); }
    // A page has a layer only while the backlog shows it, so these indices tell which pages the
    // last update kept built.
    std::vector<int32_t> builtPages() const
    {
        std::vector<int32_t> out;
        for (size_t i = 0; i < backlog->pages.size(); ++i) {
            if (backlog->pages[i].layer)
                out.push_back(static_cast<int32_t>(i));
        }
        return out;
    }

    std::shared_ptr<FakeFont> font;
    std::shared_ptr<ScreenRenderer> gpu;
    std::shared_ptr<CFontRenderer> fonts;
    std::shared_ptr<CStage> stage;
    std::shared_ptr<CBackLog> backlog;
};

struct AddPageCase {
    const char* name;
    Blocks blocks;
    // The stack is filled oldest first, so size 1 is the outermost state and the highest size the
    // innermost.
    size_t fontStack; // fonts of sizes 1, 2, ... given
    bool includeFonts;
    std::string annotation;
    bool stored;
    std::vector<std::string> storedNames;
    std::vector<int32_t> pageFonts; // sizes
};

TEST_F(Backlog, AddPageTable)
{
    // A page keeps its innermost font state plus one more for each /font that closes a state from
    // before the page. With four given and two such tags, 1 + 2 = 3 remain: sizes 2, 3 and 4. A
    // font tag within the page cancels one closing tag, and the number is capped by the stack, as
    // where two are given and three closed. Without fonts, the font tags and the stack both go,
    // and the other tags stay.
    const AddPageCase cases[] = {
        {"no print: nothing stored", {tag("font"), tag("rt"), tag("/font")}, 2, true, "", false, {}, {}},
        {"fonts kept: only the innermost state without closing tags",
         {print("a"), tag("rt"), print("b")},
         3,
         true,
         "",
         true,
         {"print", "rt", "print"},
         {3}},
        {"two closing /font give three states",
         {print("a"), tag("/font"), print("b"), tag("/font"), print("c")},
         4,
         true,
         "",
         true,
         {"print", "/font", "print", "/font", "print"},
         {2, 3, 4}},
        {"a /font closing a font of the page does not count",
         {tag("font"), print("a"), tag("/font"), tag("/font"), print("b")},
         4,
         true,
         "",
         true,
         {"font", "print", "/font", "/font", "print"},
         {3, 4}},
        {"more closed than given: the whole stack",
         {tag("/font"), tag("/font"), tag("/font"), print("a")},
         2,
         true,
         "",
         true,
         {"/font", "/font", "/font", "print"},
         {1, 2}},
        {"fonts stripped", {tag("fontinit"), tag("font"), print("a"), tag("/font"), tag("l")}, 3, false, "", true,
         {"print", "l"}, {}},
        {"annotation on every print",
         {print("a"), tag("l"), print("b")},
         0,
         true,
         "scene 2",
         true,
         {"print", "l", "print"},
         {}},
    };
    for (const AddPageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so the stored page is at index 0.
        CBackLog log(stage);
        CBackLog::FontStack given;
        for (size_t i = 0; i < c.fontStack; ++i)
            given.push_back(fontOfSize(static_cast<int32_t>(i + 1)));
        auto layer = makeLayer();
        log.addPage(*layer, given, c.blocks, c.includeFonts, c.annotation);
        ASSERT_EQ(log.pages.size(), c.stored ? 1u : 0u);
        // The lists have to match in length even when nothing was stored.
        ASSERT_EQ(log.pageFontStacks.size(), log.pages.size());
        ASSERT_EQ(log.pageBlocks.size(), log.pages.size());
        // Nothing more to look at, and pages[0] below would not exist.
        if (!c.stored)
            continue;
        EXPECT_EQ(log.pages[0].annotation, c.annotation);
        std::vector<std::string> names;
        for (const CScriptBlock& block : log.pageBlocks[0]) {
            names.push_back(block.getName());
            if (block.getName() == "print") {
                // With no annotation the attribute is left off altogether, and reading it then
                // gives an empty text, which the next line relies on.
                EXPECT_EQ(block.hasAttribute("annotation"), !c.annotation.empty());
                EXPECT_EQ(block.getAttribute("annotation"), c.annotation);
            }
        }
        EXPECT_EQ(names, c.storedNames);
        std::vector<int32_t> sizes;
        for (const CFontProperty& f : log.pageFontStacks[0])
            sizes.push_back(f.size);
        EXPECT_EQ(sizes, c.pageFonts);
    }
}

// The list holds 101 pages. After p0 to p101 the oldest, p0, has gone from each of the three
// lists, so the front is p1 and the indices still agree.
TEST_F(Backlog, The102ndPageDropsTheFirst)
{
    auto layer = makeLayer();
    for (int i = 0; i < 102; ++i)
        backlog->addPage(*layer, {}, {print("p" + std::to_string(i))}, true, "");
    ASSERT_EQ(backlog->pages.size(), 101u);
    EXPECT_EQ(backlog->pageFontStacks.size(), 101u);
    ASSERT_EQ(backlog->pageBlocks.size(), 101u);
    EXPECT_EQ(backlog->pageBlocks.front()[0].getAttribute("data"), "p1");
    EXPECT_EQ(backlog->pageBlocks.back()[0].getAttribute("data"), "p101");
}

TEST_F(Backlog, APageBoxStartsAtZeroAndAnEmptyPageHasNone)
{
    auto layer = makeLayer();
    // The layer is moved away from the origin on purpose: the stored box must carry the size of
    // the text and not its place.
    layer->setLeft(30);
    layer->setTop(200);
    ASSERT_GE(layer->addTextPlain("abc"), 0);
    backlog->addPage(*layer, {}, {print("abc")}, true, "");
    const TRect<float>& box = backlog->pages[0].box;
    EXPECT_EQ(box.getLeft(), 0.0f);
    EXPECT_EQ(box.getTop(), 0.0f);
    EXPECT_EQ(box.getRight(), 29.0f) << "three glyphs of 10, inclusive";
    // The bottom edge is inclusive as well, hence the - 1.
    EXPECT_EQ(box.getBottom(), CTextLayer::lineHeight(layer->getProperty()) - 1);

    // Printed, but nothing placed: no polygon at all.
    auto empty = makeLayer();
    // An empty print still counts as a print, so the page is stored, but there is no glyph to
    // measure.
    backlog->addPage(*empty, {}, {print("")}, true, "");
    const TRect<float>& none = backlog->pages[1].box;
    EXPECT_EQ(none.getLeft(), 0.0f);
    EXPECT_EQ(none.getTop(), 0.0f);
    EXPECT_EQ(none.getRight(), -1.0f);
    EXPECT_EQ(none.getBottom(), -1.0f);
    // With inclusive edges the height is -1 - 0 + 1 = 0, so such a page takes no room in the list
    // beyond its margin.
    EXPECT_EQ(none.getHeight(), 0.0f);
    EXPECT_FALSE(std::isnan(none.getWidth()));
}

// A font tag marked exclude_backlog must not change the text, yet it has to push a state: its
// /font comes later all the same and would otherwise pop the state of the text before it.
TEST_F(Backlog, ReplayKeepsExcludedFontsOutButPopsThem)
{
    for (bool exclude : {true, false}) {
        SCOPED_TRACE(exclude ? "excluded" : "not excluded");
        auto layer = makeLayer();
        CScriptBlock big = tag("font", {{"size", "40"}});
        if (exclude)
            big.setAttribute("exclude_backlog", "1");
        backlog->buildPageLayer({fontOfSize(20)}, {print("a"), big, print("b"), tag("/font"), print("c")}, false,
                                layer);
        std::vector<float> heights;
        // Each print lands in a block of its own, so the three heights stand for a, b and c in
        // order.
        for (const auto& line : layer->getLines())
            for (const auto& block : line->blocks)
                heights.push_back(block->height);
        ASSERT_EQ(heights.size(), 3u);
        EXPECT_EQ(heights[0], heights[2]) << "the closing tag brings the state before it back";
        if (exclude)
            EXPECT_EQ(heights[1], heights[0]);
        else
            EXPECT_GT(heights[1], heights[0]);
        // After the closing tag the layer is back at the size of the one state it was given.
        EXPECT_EQ(layer->getProperty().size, 20);
    }
}

TEST_F(Backlog, ReplayOfTopsRubyAndLineBreaks)
{
    auto layer = makeLayer();
    CFontProperty placed = fontOfSize(20);
    // A place on the screen makes sense for a single page but not in the list, where pages are
    // stacked; the two builds below differ in that flag.
    placed.top = 50;
    backlog->buildPageLayer({placed},
                            {print("a"), tag("ruby", {{"text", "xyz"}}), print("b"), print("c"), tag("/ruby"),
                             tag("rt"), print("d"), tag("l"), tag("font", {{"top", "70"}})},
                            true, layer);
    // b and c are separate prints inside one ruby, so they share a block of two characters with
    // the three of xyz over them. Of the rest, rt starts the second line and l does nothing.
    EXPECT_EQ(blockTexts(*layer), (std::vector<std::string>{"1+0", "2+3", "1+0"}))
        << "the ruby base is one block; other tags are passed over";
    EXPECT_EQ(layer->getLines().size(), 2u);
    // This covers both sources of a top: the 50 of the given state and the 70 of the last font
    // tag.
    EXPECT_EQ(layer->getProperty().top, 0.0f) << "in the list every font state stands at the top";
    // A replayed page stands complete at once; its characters do not come in one after the other.
    EXPECT_TRUE(layer->isTextTweenFinished());

    auto page = makeLayer();
    backlog->buildPageLayer({placed}, {print("a")}, false, page);
    EXPECT_EQ(page->getProperty().top, 50.0f);
    // A null layer is accepted; the check is that the call returns.
    backlog->buildPageLayer({}, {print("a")}, false, nullptr);
}

TEST_F(Backlog, AVoiceLinkPlaysTheVoiceAgainAndHoldsNothing)
{
    std::vector<std::string> played;
    backlog->voicePlayer = [&played](const CScriptBlock& voice) { played.push_back(voice.getAttribute("file")); };
    auto layer = makeLayer();
    // A voice tag acts as a font tag too: its size of 30 holds for b, and /voice brings back the
    // 20 that c is printed with.
    backlog->buildPageLayer({fontOfSize(20)},
                            {print("a"), tag("voice", {{"file", "v01.ogg"}, {"size", "30"}}), print("b"),
                             tag("/voice"), print("c")},
                            false, layer);
    ASSERT_EQ(layer->clicks.size(), 1u);
    // A link left open would take in the text that follows, so /voice has to close it.
    EXPECT_FALSE(layer->isLinkOpen());
    EXPECT_EQ(layer->getProperty().size, 20) << "the voice's state is popped";
    // Runs the action directly, as LinkLayer kept it back from the link.
    layer->clicks[0]();
    EXPECT_EQ(played, std::vector<std::string>{"v01.ogg"});
    EXPECT_EQ(layer->enables, 1) << "the page's links stay clickable";

    // The layer owns its link's action: that must not keep the layer or
    // the backlog.
    std::weak_ptr<CBackLog> log = backlog;
    backlog.reset();
    EXPECT_TRUE(log.expired());
    // With the backlog gone there is no player left to reach, so the count of played files stays
    // at 1, but the layer still lives and gets its links enabled.
    layer->clicks[0]();
    EXPECT_EQ(played.size(), 1u);
    EXPECT_EQ(layer->enables, 2);
    // A copy of the action outlives the layer here. If it held a strong reference, the reset two
    // lines down would not free the layer.
    LinkLayer::Callback click = layer->clicks[0];
    std::weak_ptr<LinkLayer> kept = layer;
    layer.reset();
    EXPECT_TRUE(kept.expired());
    // Both owners are gone now, and the action must do nothing rather than reach for them.
    click();
}

// Page 1 starts at 10 + 100 + 5 = 115 and ends at 115 + 50 - 1 = 164. The middle margin follows
// the last page too, so the total is 10 + 105 + 55 + 20 = 190. The limit is the screen height less
// that total, and a positive one means that the list fits and does not scroll.
TEST_F(Backlog, PagesStackWithTheMargins)
{
    backlog->marginTop = 10;
    backlog->marginMiddle = 5;
    backlog->marginBottom = 20;
    addPages({100, 50});
    update();
    EXPECT_EQ(backlog->pages[0].y, 10.0f);
    EXPECT_EQ(backlog->pages[1].y, 115.0f);
    EXPECT_EQ(backlog->pages[1].placedBox.getTop(), 115.0f);
    EXPECT_EQ(backlog->pages[1].placedBox.getBottom(), 164.0f);
    EXPECT_EQ(backlog->scrollLimit, 480.0f - 190.0f) << "total height 190";
    EXPECT_EQ(backlog->getTop(), 0.0f) << "a short list stays where it is";
    EXPECT_EQ(backlog->firstDisplayedPage, 0);
    EXPECT_EQ(backlog->lastDisplayedPage, 1);
    EXPECT_EQ(builtPages(), (std::vector<int32_t>{0, 1}));
    // The layer stands at the page's place within the list.
    EXPECT_EQ(backlog->pages[1].layer->getTop(), 115.0f);
    EXPECT_EQ(characterCount(*backlog->pages[1].layer), 5u) << "page1";

    backlog->setTop(-50);
    EXPECT_EQ(backlog->getTop(), 0.0f) << "nor does it scroll";

    // The layout is kept between updates. Releasing the layers drops it, so the next update works
    // out the limit for the new height: 100 - 190 = -90.
    gpu->height = 100;
    backlog->releasePageLayers();
    update();
    EXPECT_EQ(backlog->scrollLimit, -90.0f);
    EXPECT_EQ(backlog->getTop(), -90.0f) << "a tall list starts with its newest page at the bottom";
    // At -90 page 0 covers -80 to 19 on the screen, so a strip of it still shows above page 1.
    EXPECT_EQ(builtPages(), (std::vector<int32_t>{0, 1}));
}

TEST_F(Backlog, PageLayersTakeTheMessageLayersStyleButNotItsText)
{
    auto shown = makeLayer();
    ASSERT_GE(shown->addTextPlain("oldtext"), 0);
    shown->getProperty().size = 33;
    shown->setLeft(25);
    stage->currentMessageLayer = shown;
    auto log = std::make_shared<CBackLog>(stage);
    // The page is put together by hand, one entry in each of the three lists, and its box is left
    // at the default.
    log->pages.emplace_back();
    log->pageFontStacks.emplace_back();
    log->pageBlocks.push_back({print("new")});
    log->update(CMatrix2D(), 1.0f);
    ASSERT_NE(log->pages[0].layer, nullptr);
    // Just the three characters of new: had the text been copied along with the style, there would
    // be seven more.
    EXPECT_EQ(characterCount(*log->pages[0].layer), 3u);
    EXPECT_EQ(log->pages[0].layer->getProperty().size, 33);
    EXPECT_EQ(log->pages[0].layer->getLeft(), 25.0f);
    EXPECT_EQ(characterCount(*shown), 7u) << "the message layer keeps its text";
}

// Ten pages of 100 on a screen of 100 give a limit of 100 - 1000 = -900. setTop clamps to the
// range from that limit to 0, and the first update starts at the limit.
TEST_F(Backlog, ScrollingStaysWithinTheList)
{
    gpu->height = 100;
    addPages(std::vector<float>(10, 100));
    update();
    EXPECT_EQ(backlog->scrollLimit, -900.0f);
    EXPECT_EQ(backlog->getTop(), -900.0f);
    backlog->setTop(-2000);
    EXPECT_EQ(backlog->getTop(), -900.0f) << "not below its start";
    backlog->setTop(400);
    EXPECT_EQ(backlog->getTop(), 0.0f) << "not above its end";
    backlog->setTop(-120);
    EXPECT_EQ(backlog->getTop(), -120.0f);
}

TEST_F(Backlog, OnlyPagesOnTheScreenHaveLayers)
{
    gpu->height = 100;
    addPages(std::vector<float>(10, 100));
    update();
    EXPECT_EQ(builtPages(), std::vector<int32_t>{9});

    // Page 8 begins at 800 - 850 = -50 and page 9 at 50, so both cross the screen.
    backlog->setTop(-850);
    update();
    EXPECT_EQ(backlog->firstDisplayedPage, 8);
    EXPECT_EQ(backlog->lastDisplayedPage, 9);
    EXPECT_EQ(builtPages(), (std::vector<int32_t>{8, 9}));

    // Past every page on show at once.
    backlog->setTop(-350);
    update();
    EXPECT_EQ(backlog->firstDisplayedPage, 3);
    EXPECT_EQ(backlog->lastDisplayedPage, 4);
    EXPECT_EQ(builtPages(), (std::vector<int32_t>{3, 4}));
    // Scrolling does not enter the layer's own top: page 3 stays at 300 in the list although it
    // appears at -50.
    EXPECT_EQ(backlog->pages[3].layer->getTop(), 300.0f);

    // Page 3 now ends at -1 and page 5 begins at 100, just past either edge. Touching the edge is
    // not enough to be built.
    backlog->setTop(-400);
    update();
    EXPECT_EQ(builtPages(), std::vector<int32_t>{4});
    backlog->setTop(0);
    update();
    EXPECT_EQ(builtPages(), std::vector<int32_t>{0});

    // Release resets the displayed range and the limit as well, which is what makes the next
    // update lay the list out afresh.
    backlog->releasePageLayers();
    EXPECT_TRUE(builtPages().empty());
    EXPECT_EQ(backlog->firstDisplayedPage, -1);
    EXPECT_EQ(backlog->lastDisplayedPage, -1);
    EXPECT_EQ(backlog->scrollLimit, 0.0f);
}

// A page layer that leaves the screen waits, neither updated nor drawn,
// for the next frame that builds no page; at most four wait.
TEST_F(Backlog, APageThatLeftGoesInTheNextFrameWithoutABuild)
{
    gpu->height = 100;
    addPages(std::vector<float>(20, 100));
    update();
    // Held weakly, so the pointer tells whether the backlog itself still keeps the layer.
    std::weak_ptr<CLinkableTextLayer> newest = backlog->pages[19].layer;
    backlog->setTop(-1850);
    update();
    ASSERT_EQ(builtPages(), (std::vector<int32_t>{18, 19}));

    // Page 19 leaves in the frame that builds page 17.
    backlog->setTop(-1750);
    update();
    EXPECT_EQ(builtPages(), (std::vector<int32_t>{17, 18}));
    ASSERT_FALSE(newest.expired()) << "it waits";
    // lock() gives a temporary owner that ends with the statement, so looking at the layer does
    // not prolong its life.
    const CMatrix2D left = newest.lock()->getWorldMatrix();
    // Another frame with a build, that of page 16, so page 19 has to go on waiting.
    backlog->setTop(-1650);
    update();
    EXPECT_EQ(builtPages(), (std::vector<int32_t>{16, 17}));
    ASSERT_FALSE(newest.expired());
    const CMatrix2D now = newest.lock()->getWorldMatrix();
    EXPECT_FALSE(now.differs(left)) << "a waiting page is not updated";
    // Nothing has moved and no page is built, which makes this the free frame in which waiting
    // layers are let go.
    update();
    EXPECT_EQ(builtPages(), (std::vector<int32_t>{16, 17})) << "the same pages are shown";
    EXPECT_TRUE(newest.expired()) << "a frame without a build lets it go";

    // Every frame builds a page and one leaves: four wait at most.
    std::vector<std::weak_ptr<CLinkableTextLayer>> made;
    size_t most = 0;
    // The top runs from -1550 to -50 in 16 steps of a whole page. The half-page offset keeps two
    // pages on show, and each step brings in one and sends one out.
    for (float top = -1550; top < 0; top += 100) {
        // Layers are noted before the scroll, so each one is known here by the time it leaves the
        // screen.
        for (const CBackLog::CPage& page : backlog->pages) {
            const bool known = std::any_of(made.begin(), made.end(),
                                           [&](const auto& weak) { return weak.lock() == page.layer; });
            if (page.layer && !known)
                made.push_back(page.layer);
        }
        backlog->setTop(top);
        update();
        size_t waiting = 0;
        // A layer counts as waiting when it is still alive but no page in the list points to it.
        for (const auto& weak : made) {
            const auto layer = weak.lock();
            bool shown = false;
            for (const CBackLog::CPage& page : backlog->pages)
                shown = shown || (layer && page.layer == layer);
            waiting += layer && !shown;
        }
        most = std::max(most, waiting);
        // Checked in every step, as the number could pass four and fall back before the end.
        EXPECT_LE(waiting, 4u) << top;
        EXPECT_EQ(builtPages().size(), 2u) << top;
    }
    EXPECT_EQ(most, 4u) << "the bound, not a free frame, held them";
    backlog->releasePageLayers();
    for (const auto& weak : made)
        EXPECT_TRUE(weak.expired()) << "released with the shown pages";
}

// Turns the reuse of the objects of pages that left off, for the list
// built of fresh objects only.
class FreshBacklog : public CBackLog {
public:
    using CBackLog::CBackLog;
    // Has to be set before the first update, or pages built earlier could already have left
    // objects to reuse.
    void reuseStorage(bool on) { m_reuseStorage = on; }
};

// Everything the displayed pages show: pages, characters, glyphs, places
// on screen, links.
std::string shownState(const CBackLog& log)
{
    // The state is written as text so that two logs compare with one equality and a failure prints
    // the exact place where they part.
    std::string out = std::to_string(log.firstDisplayedPage) + ".." + std::to_string(log.lastDisplayedPage) +
                      " top " + std::to_string(log.getTop()) + "\n";
    auto matrix = [](const CMatrix2D& m) {
        return std::to_string(m.a) + "," + std::to_string(m.b) + "," + std::to_string(m.d) + "," +
               std::to_string(m.e) + "," + std::to_string(m.tx) + "," + std::to_string(m.ty);
    };
    // The surface goes in by its address. That works because both logs draw from the same font
    // renderer, where equal glyphs share a surface; the layers' own addresses would differ and are
    // left out.
    auto layerState = [&](const ILayer& layer) {
        // The world matrix and the change flags belong to CLayer, so a layer of another kind gets
        // a dash instead.
        const auto* shown = dynamic_cast<const CLayer*>(&layer);
        const TRect<float>& clip = layer.getClipRect();
        return std::to_string(reinterpret_cast<uintptr_t>(layer.getSurface().get())) + " clip " +
               std::to_string(clip.getLeft()) + "," + std::to_string(clip.getTop()) + "," +
               std::to_string(clip.getWidth()) + "," + std::to_string(clip.getHeight()) + " at " +
               std::to_string(layer.getLeft()) + "," + std::to_string(layer.getTop()) + " a " +
               std::to_string(layer.getAlpha()) + " mode " + std::to_string(layer.getLayerMode()) + " world " +
               (shown ? matrix(shown->getWorldMatrix()) + " flags " + std::to_string(shown->getChangeFlags()) : "-");
    };
    for (size_t n = 0; n < log.pages.size(); ++n) {
        const auto& layer = log.pages[n].layer;
        // Both ends count. With nothing displayed the range is -1 to -1, which no index falls
        // into.
        const bool displayed = static_cast<int32_t>(n) >= log.firstDisplayedPage &&
                               static_cast<int32_t>(n) <= log.lastDisplayedPage;
        // A page off the screen has no layer and is passed over in silence. A displayed one
        // without a layer writes missing, which the caller looks for, since two logs lacking the
        // same page would compare as equal.
        if (!layer) {
            if (displayed)
                out += "page " + std::to_string(n) + " missing\n";
            continue;
        }
        out += "page " + std::to_string(n) + " top " + std::to_string(layer->getTop()) + " size " +
               std::to_string(layer->getProperty().size) + " links " + std::to_string(layer->getLinks().size()) +
               " world " + matrix(layer->getWorldMatrix()) + "\n";
        for (const auto& line : layer->getLines()) {
            out += " line " + std::to_string(line->width) + "x" + std::to_string(line->height) + " at " +
                   std::to_string(line->getLeft()) + "," + std::to_string(line->getTop()) + "\n";
            for (const auto& block : line->blocks) {
                out += "  block " + std::to_string(block->x) + "," + std::to_string(block->y) + " w " +
                       std::to_string(block->width) + " flags " + std::to_string(block->flags) + "\n";
                // The serial and the change flags are what an object used before would most likely
                // carry over, so they are written next to the position, advance and alpha.
                auto chars = [&](const std::vector<std::unique_ptr<CTextLayer::COneChar>>& run, const char* kind) {
                    for (const auto& c : run) {
                        out += std::string("   ") + kind + " " + std::to_string(c->serial) + " at " +
                               std::to_string(c->x) + "," + std::to_string(c->y) + " adv " +
                               std::to_string(c->advance) + " a " + std::to_string(c->getAlpha()) + " world " +
                               matrix(c->getWorldMatrix()) + " flags " + std::to_string(c->getChangeFlags());
                        if (c->glyphLayer)
                            out += " glyph " + layerState(*c->glyphLayer);
                        // Characters of a linkable layer also hold link data. A style or highlight
                        // kept from an earlier voice link would show up here on plain text.
                        if (const auto* linked = dynamic_cast<const CLinkableTextLayer::CLinkableOneChar*>(c.get())) {
                            out += " link " + std::to_string(linked->style) + "," + std::to_string(linked->bound);
                            if (linked->highlightLayer)
                                out += " highlight " + std::to_string(linked->highlightLayer->getAlpha());
                        }
                        out += "\n";
                    }
                };
                chars(block->characters, "char");
                chars(block->rubyCharacters, "ruby");
            }
        }
    }
    return out;
}

// Pages made of the objects of pages that left show, frame by frame, what
// pages of fresh objects show: pages of several lengths, ruby, fonts and
// voice links, scrolled by steps of several sizes both ways and by jumps.
TEST_F(Backlog, PagesOfReusedObjectsShowWhatFreshPagesShow)
{
    gpu->height = 120;
    // The kinds differ in the number of characters, in ruby, in font changes and in links, so an
    // object passes from one use to a quite different one.
    const std::vector<Blocks> kinds = {
        {print("short")},
        {print("a longer page that wraps over several lines of the box"), tag("rt"), print("and one more")},
        {tag("ruby", {{"text", "rb"}}), print("KAN"), tag("/ruby"), print("with ruby and"),
         tag("font", {{"size", "30"}}), print("BIG"), tag("/font"), print("text")},
        {print("voice:"), tag("voice", {{"file", "v01.ogg"}, {"size", "26"}}), print("spoken words"), tag("/voice"),
         print("after")},
        {print("x")},
    };
    // The kind runs 0, 2, 4, 1, 3 and repeats, so neighbours differ. The box height is made up and
    // does not follow the text: page 4 has a bottom of 30 + 148 % 150 = 178, taller than the
    // screen of 120, while page 0 has 30.
    auto fill = [&](CBackLog& log) {
        for (int i = 0; i < 24; ++i) {
            CBackLog::CPage page;
            const size_t kind = static_cast<size_t>(i * 7 % 5);
            page.box = TRect<float>::fromEdges(0, 0, 99, static_cast<float>(30 + (i * 37) % 150));
            log.pages.push_back(page);
            log.pageFontStacks.emplace_back();
            log.pageBlocks.push_back(kinds[kind]);
        }
    };
    auto reused = std::make_shared<FreshBacklog>(stage);
    auto fresh = std::make_shared<FreshBacklog>(stage);
    fresh->reuseStorage(false);
    fill(*reused);
    fill(*fresh);
    // The logs start at their lower end, so the positive steps lead towards the older pages and
    // the negative ones back. 7 often builds nothing, 120 is one screen, and 300 can skip pages.
    std::vector<float> steps;
    for (float step : {120.0f, 45.0f, 300.0f, 7.0f})
        for (int i = 0; i < 12; ++i)
            steps.push_back(step);
    for (float step : {-120.0f, -260.0f, -33.0f})
        for (int i = 0; i < 12; ++i)
            steps.push_back(step);
    // These two overshoot and are clamped, one to 0 and the other to the limit, so the whole list
    // is crossed in a single frame.
    steps.push_back(5000);
    steps.push_back(-5000);
    // One step of -400 and two of 150 make -100 in three frames, so the direction keeps changing
    // while the list drifts downwards.
    for (int i = 0; i < 30; ++i)
        steps.push_back(i % 3 == 0 ? -400.0f : 150.0f);

    size_t frame = 0;
    // Changes are committed before the states are compared, because the flags are part of the
    // text. Both logs go through the same calls in the same order.
    auto both = [&] {
        for (auto* log : {reused.get(), fresh.get()}) {
            log->update(CMatrix2D(), 1.0f);
            log->commitChanges();
        }
        const std::string shown = shownState(*reused);
        ASSERT_EQ(shown, shownState(*fresh)) << "frame " << frame;
        // Equality alone would accept a page that is absent from both.
        ASSERT_EQ(shown.find("missing"), std::string::npos) << "frame " << frame;
        ++frame;
    };
    both();
    for (float step : steps) {
        reused->setTop(reused->getTop() + step);
        fresh->setTop(fresh->getTop() + step);
        both();
    }
    // Closed and opened again, and the voice links still answer.
    reused->releasePageLayers();
    fresh->releasePageLayers();
    both();
    std::vector<std::string> played;
    reused->voicePlayer = [&played](const CScriptBlock& voice) { played.push_back(voice.getAttribute("file")); };
    // Walks down from the oldest page until a voice has played. The extra 200 past the limit
    // merely repeat the clamped position, so the lowest pages are reached too.
    for (float top = 0; played.empty() && top > reused->scrollLimit - 200; top -= 50) {
        reused->setTop(top);
        reused->update(CMatrix2D(), 1.0f);
        // The range is -1 while nothing is displayed, and the first condition keeps that from
        // becoming an index.
        for (int32_t n = reused->firstDisplayedPage; n >= 0 && n <= reused->lastDisplayedPage; ++n) {
            const auto& layer = reused->pages[static_cast<size_t>(n)].layer;
            // These layers are made by the backlog itself and not by makeLayer, so here the real
            // link keeps its click.
            if (layer && !layer->getLinks().empty() && layer->getLinks()[0]->click) {
                layer->getLinks()[0]->click();
                break;
            }
        }
    }
    EXPECT_EQ(played, std::vector<std::string>{"v01.ogg"});
}

// Scrolling through pages of one length makes glyph layers only while
// more pages are on show at once than ever before: a page is built of the
// objects of pages that left.
TEST_F(Backlog, ScrollingReusesTheGlyphLayersOfPagesThatLeft)
{
    gpu->height = 100;
    for (int i = 0; i < 12; ++i) {
        CBackLog::CPage page;
        page.box = TRect<float>::fromEdges(0, 0, 99, 99);
        backlog->pages.push_back(page);
        backlog->pageFontStacks.emplace_back();
        // Each text has 10 + 1 = 11 characters, spaces included, and differs in its last letter
        // alone, so the pages need the same number of objects.
        backlog->pageBlocks.push_back({print("same text " + std::string(1, static_cast<char>('a' + i)))});
    }
    update();
    ASSERT_EQ(builtPages(), std::vector<int32_t>{11});
    // Steps of half a page alternate between one and two pages on show. A sweep ends at -1100, the
    // limit for 12 pages, which is where it began, so it can be repeated from the same state.
    auto sweep = [&] {
        for (float top = -1050; top <= 0; top += 50) {
            backlog->setTop(top);
            update();
            backlog->commitChanges();
        }
        for (float top = -50; top >= -1100; top -= 50) {
            backlog->setTop(top);
            update();
            backlog->commitChanges();
            // Checked on the way down, when pages are built from used objects: one with too many
            // or too few characters would show here.
            for (int32_t n : builtPages())
                EXPECT_EQ(characterCount(*backlog->pages[static_cast<size_t>(n)].layer), 11u) << top;
        }
    };
    // The first sweep reaches the largest number of pages on show at once, so the two after it
    // have to manage with what it made.
    sweep();
    const int made = gpu->layersMade;
    EXPECT_GT(made, 0);
    sweep();
    sweep();
    EXPECT_EQ(builtPages(), std::vector<int32_t>{11});
    EXPECT_EQ(gpu->layersMade, made) << "every glyph layer was one made before";
}

TEST_F(Backlog, AnEmptyListShowsNothing)
{
    update();
    EXPECT_EQ(backlog->firstDisplayedPage, -1);
    // Drawing must also work with no page at all.
    backlog->draw(CMatrix2D(), 1.0f);
}

// Here one layer shows a single page, and firstDisplayedPage is its index. turnPage takes up and
// down as two flags and returns true when the backlog is to be left.
TEST_F(Backlog, PageModeReplaysEachPageAndEndsAtTheNewest)
{
    addPages({100, 100, 100});
    // The blocks and stack of page 1 are replaced so that its text and its fonts can be told from
    // those of the others.
    backlog->pageBlocks[1] = {print("ab"), tag("/font")};
    backlog->pageFontStacks[1] = {fontOfSize(16), fontOfSize(30)};
    auto layer = makeLayer();
    backlog->pageLayer = layer;
    backlog->firstDisplayedPage = 2;

    EXPECT_FALSE(backlog->turnPage(true, false));
    EXPECT_EQ(backlog->firstDisplayedPage, 1);
    EXPECT_EQ(characterCount(*layer), 2u);
    // The stack was 16 then 30. The replay starts at 30, and the page's /font brings back 16.
    EXPECT_EQ(layer->getProperty().size, 16) << "the page's closing tag pops its older state";
    EXPECT_FALSE(backlog->turnPage(true, false));
    // Five and not seven: the layer is cleared before each page is replayed into it.
    EXPECT_EQ(characterCount(*layer), 5u) << "page0";
    EXPECT_FALSE(backlog->turnPage(true, false)) << "up on the first page does nothing";
    EXPECT_EQ(backlog->firstDisplayedPage, 0);
    EXPECT_FALSE(backlog->turnPage(false, true));
    EXPECT_FALSE(backlog->turnPage(false, true));
    EXPECT_EQ(backlog->firstDisplayedPage, 2);
    EXPECT_TRUE(backlog->turnPage(false, true)) << "down on the newest page leaves the backlog";
    backlog->releasePageLayers();
    EXPECT_EQ(backlog->pageLayer, nullptr);
    // With the page layer released there is nothing to turn, so the call reports leaving at once.
    EXPECT_TRUE(backlog->turnPage(false, true));
}

// The save data's extension lives above the text folder: a stand-in with
// every field.
class TweenExtension : public ISerializerExtension {
public:
    bool saveAny(CSerializer& archive, const std::any& value) override
    {
        // The value holds a pointer to the tween, not the tween itself, so both directions work on
        // the caller's object. Returning false says that the type is not known here.
        auto* info = std::any_cast<CTextLayer::CTweenInfo*>(&value);
        if (!info)
            return false;
        archive.writeInt32((*info)->param);
        archive.writeFloat((*info)->diff);
        archive.writeInt32((*info)->delay);
        archive.writeByte((*info)->out ? 1 : 0);
        return true;
    }
    bool loadAny(CSerializer& archive, std::any& value) override
    {
        auto* info = std::any_cast<CTextLayer::CTweenInfo*>(&value);
        if (!info)
            return false;
        // The order has to match saveAny, as the fields carry no keys. A read returns true on
        // failure, and the first failure ends the chain. Emptying value reports it, while the
        // returned true still says that the type was recognised.
        if (archive.readInt32((*info)->param) || archive.readFloat((*info)->diff) ||
            archive.readInt32((*info)->delay) || archive.readByte((*info)->out))
            value.reset();
        return true;
    }
};

struct ArchiveSupport {
    ArchiveSupport()
    {
        // The list is global and outlives the test. Adding to it only when it is empty keeps a
        // second test from registering the extension twice.
        auto& list = ISerializerExtension::getExtensions();
        if (list.empty())
            list.push_back(std::make_shared<TweenExtension>());
    }
};

CTextLayer::CTweenInfo tween(int32_t param, float diff, int32_t delay, bool out)
{
    CTextLayer::CTweenInfo info;
    info.param = param;
    info.diff = diff;
    info.delay = delay;
    info.out = out;
    return info;
}

// Covers the pages, the fonts, the blocks and the four effect lists, so a round trip can be
// checked with one comparison.
std::string dumpOf(const CBackLog& log)
{
    std::string out;
    for (const CBackLog::CPage& page : log.pages) {
        const TRect<float>& b = page.box;
        out += "page " + std::to_string(b.getLeft()) + "," + std::to_string(b.getTop()) + "," +
               std::to_string(b.getRight()) + "," + std::to_string(b.getBottom()) + " " + page.annotation + "\n";
    }
    for (const auto& fonts : log.pageFontStacks) {
        out += "fonts";
        for (const CFontProperty& f : fonts)
            out += " " + f.toString();
        out += "\n";
    }
    for (const auto& blocks : log.pageBlocks) {
        out += "blocks";
        for (const CScriptBlock& b : blocks)
            out += " " + b.toTagText();
        out += "\n";
    }
    for (bool up : {false, true}) {
        for (bool outgoing : {false, true}) {
            out += "tweens";
            // getScrollTweens is not const, hence the cast; the dump itself only reads.
            for (const auto& t : const_cast<CBackLog&>(log).getScrollTweens(up, outgoing))
                out += " " + std::to_string(t.param) + "/" + std::to_string(t.diff) + "/" + std::to_string(t.delay) +
                       "/" + std::to_string(t.out);
            out += "\n";
        }
    }
    return out;
}

void fill(CBackLog& log)
{
    // The three pages differ where a mix-up would show: a fractional right edge, an annotation on
    // the middle one alone, and stacks of 0, 1 and 2 fonts.
    for (int i = 0; i < 3; ++i) {
        CBackLog::CPage page;
        page.box = TRect<float>::fromEdges(0, 0, 300.5f + i, 99.0f + 10 * i);
        page.annotation = i == 1 ? "chapter 1" : "";
        log.pages.push_back(page);
        CBackLog::FontStack fonts;
        for (int j = 0; j < i; ++j)
            fonts.push_back(fontOfSize(10 + j));
        log.pageFontStacks.push_back(fonts);
        log.pageBlocks.push_back({print("line " + std::to_string(i)), tag("font", {{"size", "30"}}), tag("rt")});
    }
    // The box of a page without glyphs, whose right and bottom of -1 must survive storing.
    log.pages[2].box = TRect<float>::fromEdges(0, 0, -1, -1);
    log.downInTweens = {tween(2, 0.5f, 30, false)};
    log.downOutTweens = {tween(0, -20, 0, true), tween(3, 1.5f, 10, true)};
    log.upInTweens = {tween(1, 12, 5, false)};
    // Left empty on purpose, so that the archive also carries a list without entries.
    log.upOutTweens = {};
}

std::shared_ptr<CMemory> archiveOf(const CBackLog& log, bool sequential)
{
    CSerializer archive;
    archive.setSequential(sequential);
    // Key 31 has to be the one readInto asks for, and the sequential flag has to agree as well,
    // since it decides how the data is found.
    archive.writeObject(log, 31);
    return archive.finish();
}

void readInto(CBackLog& log, const std::shared_ptr<CMemory>& memory, bool sequential)
{
    CSerializer archive;
    // load returns true on failure. The mode is set after it and before the first read.
    ASSERT_FALSE(archive.load(memory));
    archive.setSequential(sequential);
    archive.readObject(log, 31);
}

TEST_F(Backlog, ArchiveRoundTrips)
{
    ArchiveSupport support;
    CBackLog original(stage);
    fill(original);
    const std::string expected = dumpOf(original);
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "keyed");
        CBackLog copy(stage);
        // The original has no effects in this list, so the one set here must be gone after
        // reading: an empty stored list replaces, it does not leave things as they were.
        copy.upOutTweens = {tween(5, 1, 1, true)};
        readInto(copy, archiveOf(original, sequential), sequential);
        EXPECT_EQ(dumpOf(copy), expected);
        EXPECT_EQ(copy.pages[2].box.getHeight(), 0.0f);
    }
}

TEST_F(Backlog, AnArchiveWithoutSomeKeysKeepsWhatItLacks)
{
    ArchiveSupport support;
    CBackLog original(stage);
    fill(original);

    // Pages and fonts, no blocks and no effects.
    CSerializer archive;
    // Written by hand in the layout the backlog reads: inside object 31 the page count has key 7,
    // with the pages after it, and the font stacks have key 1. Key 2, the blocks, is left out.
    archive.saveKey(31, true);
    archive.writeInt32(static_cast<uint32_t>(original.pages.size()), 7);
    for (const auto& page : original.pages)
        archive.writeObject(page);
    archive.writeInt32(1u, 1);
    // The single stack holds no fonts.
    archive.writeInt32(0u);
    archive.endObject();
    auto partial = archive.finish();

    CBackLog fresh(stage);
    readInto(fresh, partial, false);
    // Three pages and one stack were read, but there are no blocks, neither stored nor present.
    // The lists are cut to the shortest, which is 0.
    EXPECT_TRUE(fresh.pages.empty()) << "cut to the length of the absent blocks";
    EXPECT_TRUE(fresh.pageFontStacks.empty());

    CBackLog kept(stage);
    fill(kept);
    // Leaves two block lists, so the lengths after reading are 3 pages, 1 stack and 2 blocks, and
    // the shortest, 1, decides.
    kept.pageBlocks.pop_back();
    readInto(kept, partial, false);
    EXPECT_EQ(kept.pages.size(), 1u) << "one font stack stored";
    EXPECT_EQ(kept.pageFontStacks.size(), 1u);
    EXPECT_EQ(kept.pageBlocks.size(), 1u);
    // The blocks are the log's own, since the archive had none to put in their place.
    EXPECT_EQ(kept.pageBlocks[0][0].getAttribute("data"), "line 0");
    EXPECT_EQ(kept.downOutTweens.size(), 2u) << "absent effects stay";

    // No backlog at all in the archive.
    CSerializer none;
    // Some other value under key 40, so that the archive is valid and not empty but has no key 31.
    none.writeInt32(5, 40);
    CBackLog untouched(stage);
    fill(untouched);
    const std::string before = dumpOf(untouched);
    readInto(untouched, none.finish(), false);
    EXPECT_EQ(dumpOf(untouched), before);
}

// The count says 4294967295 pages and one follows. Reading has to stop where the data ends instead
// of going by the count, and as no blocks were read, the lists are then cut to nothing.
TEST_F(Backlog, AForgedArchiveEndsWithItsData)
{
    ArchiveSupport support;
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "keyed");
        CSerializer archive;
        archive.setSequential(sequential);
        // A sequential archive has no keys, so the object is neither opened nor closed there.
        if (!sequential)
            archive.saveKey(31, true);
        archive.writeInt32(0xFFFFFFFFu, 7);
        archive.writeObject(CBackLog::CPage());
        if (!sequential)
            archive.endObject();
        CBackLog log(stage);
        readInto(log, archive.finish(), sequential);
        EXPECT_TRUE(log.pages.empty());
    }
}

// Slot files are keyed archives: each list is found by its key.
TEST_F(Backlog, AnArchiveClaimingMoreThan101PagesIsReadUpTo101)
{
    CSerializer archive;
    archive.saveKey(31, true);
    // Here the 200 pages really are present, so it is the limit of 101 that ends the reading and
    // not the lack of data. It is the same limit that addPage keeps.
    archive.writeInt32(200u, 7);
    for (int i = 0; i < 200; ++i)
        archive.writeObject(CBackLog::CPage());
    for (uint32_t key : {1u, 2u}) {
        // Both lists claim far more than the 300 entries that follow, each entry an empty list.
        // With 101 taken from each, the three lengths agree and nothing is cut.
        archive.writeInt32(0xFFFFFFFFu, key);
        for (int i = 0; i < 300; ++i)
            archive.writeInt32(0u);
    }
    archive.endObject();
    CBackLog log(stage);
    readInto(log, archive.finish(), false);
    EXPECT_EQ(log.pages.size(), 101u);
    EXPECT_EQ(log.pageFontStacks.size(), 101u);
    EXPECT_EQ(log.pageBlocks.size(), 101u);
}

TEST_F(Backlog, LiveVoiceLinkPlaysAgainAndStaysClickable)
{
    CInputBase input;
    uint32_t now = 1000;
    std::vector<std::string> played;
    backlog->voicePlayer = [&played](const CScriptBlock& voice) { played.push_back(voice.getAttribute("file")); };
    // The real layer and not LinkLayer, which would keep the click from its link.
    auto layer = std::make_shared<CLinkableTextLayer>(fonts, gpu);
    layer->setCharset(CHARSET_UTF8);
    layer->getProperty().width = 400;
    backlog->buildPageLayer({}, {tag("voice", {{"file", "v01.ogg"}}), print("bc"), tag("/voice")}, false, layer);
    ASSERT_EQ(layer->getLinkCount(), 1u);
    // One frame in the order the layer needs: the input gets its new state first, then the layer
    // updates and commits, and the tweens move to the same time. Key 1 is the left button.
    auto frame = [&](int x, int y, bool down) {
        input.setMousePoint(TPoint<int>(x, y));
        input.setKeyState(1, down);
        input.update(now += 16);
        layer->update(CMatrix2D(), 1.0f);
        layer->commitChanges();
        updateTweens(now);
    };
    // Starts away from the link with the button up, so the first press is a fresh one.
    frame(300, 300, false);
    // Press and release on the voice text, then away again. The second round shows that the link
    // still answers after it has been clicked.
    for (int i = 0; i < 2; ++i) {
        frame(5, 20, true);
        frame(5, 20, false);
        frame(300, 300, false);
    }
    // Two entries for two clicks: pressing and releasing together play the voice once.
    EXPECT_EQ(played, (std::vector<std::string>{"v01.ogg", "v01.ogg"}));
}

} // namespace
