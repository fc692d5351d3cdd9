/*
 * Checks links in CLinkableTextLayer: which characters join a link, when the callbacks run, how
 * highlights pulse or change colour, and what becomes of links when the layer is cleared, cloned
 * or destroyed. A link opened by begin takes the characters added after it until endLink, the next
 * begin or a layout pass closes it. The frame helper then plays one step of the program in a fixed
 * order: pointer and button, input, layer, tweens. Tests read the outcome from the call counters
 * and from the characters' highlight layers. The charset and the tween registry are global, so the
 * fixture sets them up and clears them around each test.
 */
#include "FontFixtures.h"

#include "foundation/EngineCharset.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "shell/CInputBase.h"
#include "tests/graphics/MemoryRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CLinkableTextLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using Link = CLinkableTextLayer::COneLink;
using LinkChar = CLinkableTextLayer::CLinkableOneChar;

// Every character is a 10 x 10 square with an advance of 10; a space has no
// picture but the same advance.
class SquareFont : public FakeFont {
public:
    SquareFont() { setImage(0, 0, 10, 10, 10); }
    // When the base class has no glyph for a space, the result is still false, but the advance is
    // filled in. That way the pen moves on by 10 without a picture.
    bool getGlyph(uint32_t code, CGlyph& out) override
    {
        if (FakeFont::getGlyph(code, out))
            return true;
        if (code == ' ') {
            out = CGlyph();
            out.advance = 10;
        }
        return false;
    }
};

// Counts the calls of one link's three callbacks.
struct Calls {
    int click = 0;
    int rollover = 0;
    int rollout = 0;
    // Optional extra work inside a click, such as destroying the layer; left empty, the click is
    // only counted.
    std::function<void()> onClick;
};

// A layer of the default style (size 24, ruby 8) at (0, 0): a base
// character n of the first line covers x 10n..10n+9 and y 8..31, which is
// where its highlight lies.
class Links : public testing::Test {
protected:
    void SetUp() override
    {
        // The engine's charset is global, so TearDown puts Shift_JIS back for the tests that
        // follow.
        setEngineCharset(CHARSET_UTF8);
        gpu = std::make_shared<MemoryRenderer>();
        fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{std::make_shared<SquareFont>()},
                                                gpu);
        layer = makeLayer();
    }
    void TearDown() override
    {
        // The layer goes first, then any tweens still registered are dropped, so that the next
        // test does not find pulses of this one.
        layer.reset();
        clearTweens();
        setEngineCharset(CHARSET_SHIFT_JIS);
    }

    std::unique_ptr<CLinkableTextLayer> makeLayer()
    {
        auto made = std::make_unique<CLinkableTextLayer>(fonts, gpu);
        made->setCharset(CHARSET_UTF8);
        // Room for 40 characters of advance 10, so text stays on one line unless a test narrows
        // the layer.
        made->getProperty().width = 400;
        return made;
    }

    void begin(Calls& calls, bool colour = false, std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF})
    {
        // The callbacks hold calls by reference, so it must live as long as a frame can still
        // reach the link. The count goes up before onClick runs, because onClick may destroy the
        // layer together with this callback; nothing captured is used after it.
        auto click = [&calls] {
            ++calls.click;
            if (calls.onClick)
                calls.onClick();
        };
        auto over = [&calls] { ++calls.rollover; };
        auto out = [&calls] { ++calls.rollout; };
        if (colour)
            layer->beginColorLink(click, over, out, colours);
        else
            layer->beginLink(click, over, out);
    }

    // One frame: the pointer at (x, y), the left button as given, the
    // layer's update, then the tweens.
    void frame(int x, int y, bool down = false, CLinkableTextLayer* target = nullptr)
    {
        input.setMousePoint(TPoint<int>(x, y));
        // The button is passed on only when it changes, so holding it over several frames remains
        // a single press.
        if (down != m_down)
            input.setKeyState(1, down);
        m_down = down;
        // Input is brought up to date before the layer looks at it, and time moves on by 16 ms,
        // also when the layer no longer exists.
        input.update(now += 16);
        CLinkableTextLayer* l = target ? target : layer.get();
        if (l) {
            l->update(CMatrix2D(), 1.0f);
            // A callback may have destroyed the fixture's layer.
            if (target || layer)
                l->commitChanges();
        }
        // Tweens step last, so a pulse started by the pointer in this frame is already registered
        // when they run.
        updateTweens(now);
    }
    void click(int x, int y, CLinkableTextLayer* target = nullptr)
    {
        // The link answers in the frame of the press. The second frame lets the button go, so that
        // a later click is a new press.
        frame(x, y, true, target);
        frame(x, y, false, target);
    }

    // Collects line by line and block by block, base characters before their ruby. The pointers
    // belong to the layer and end with its text. An entry is null if a character is not of the
    // linkable type.
    static std::vector<LinkChar*> charsOf(const CLinkableTextLayer& l)
    {
        std::vector<LinkChar*> out;
        for (const auto& line : l.getLines())
            for (const auto& b : line->blocks) {
                for (const auto& c : b->characters)
                    out.push_back(dynamic_cast<LinkChar*>(c.get()));
                for (const auto& c : b->rubyCharacters)
                    out.push_back(dynamic_cast<LinkChar*>(c.get()));
            }
        return out;
    }
    // True only with a highlight and all three handlers in place. A switched-off character keeps
    // its highlight but has empty handlers, so looking at the highlight alone would not tell the
    // two apart.
    static bool armed(const LinkChar& c)
    {
        return c.highlightLayer && c.highlightLayer->getEventHandler(ILayer::EVENT_CLICK) &&
               c.highlightLayer->getEventHandler(ILayer::EVENT_ROLLOVER) &&
               c.highlightLayer->getEventHandler(ILayer::EVENT_ROLLOUT);
    }

    CInputBase input;
    uint32_t now = 1000;
    bool m_down = false;
    std::shared_ptr<MemoryRenderer> gpu;
    std::shared_ptr<CFontRenderer> fonts;
    std::unique_ptr<CLinkableTextLayer> layer;
};

TEST_F(Links, CharactersJoinTheOpenLinkOnly)
{
    Calls a, b;
    // Two characters take 20 of the 25 pixels and a third would need 30, so "x" and the first
    // link's character fill the first line.
    layer->getProperty().width = 25;
    ASSERT_GE(layer->addTextPlain("x"), 0);
    begin(a);
    ASSERT_GE(layer->addTextPlain("あ"), 0);
    begin(b);
    EXPECT_TRUE(layer->isLinkOpen());
    // Two characters fit a line: the third breaks to the next one and stays
    // in the link.
    ASSERT_GE(layer->addTextPlain("いう"), 0);
    ASSERT_EQ(layer->getLinkCount(), 2u);
    const auto chars = charsOf(*layer);
    ASSERT_EQ(chars.size(), 4u);
    EXPECT_EQ(chars[0]->highlightLayer, nullptr) << "placed before any link";
    EXPECT_EQ(layer->getLinks()[0]->characters, (std::vector<LinkChar*>{chars[1]})) << "a new link closes the first";
    EXPECT_EQ(layer->getLinks()[1]->characters, (std::vector<LinkChar*>{chars[2], chars[3]}));
    EXPECT_EQ(layer->getLines().size(), 2u);

    // A layout pass closes the link: text after it is plain.
    frame(300, 300);
    EXPECT_FALSE(layer->isLinkOpen());
    ASSERT_GE(layer->addTextPlain("え"), 0);
    EXPECT_EQ(layer->getLinks()[1]->characters.size(), 2u);
    EXPECT_EQ(charsOf(*layer).back()->highlightLayer, nullptr);
}

TEST_F(Links, OneRolloverAcrossTheCharactersOfALink)
{
    Calls calls;
    begin(calls);
    ASSERT_GE(layer->addTextPlain("あいう"), 0);
    layer->endLink();
    const auto chars = charsOf(*layer);
    ASSERT_EQ(chars.size(), 3u);

    // The pointer starts off the text, so that the next frame is a real entry into the link.
    frame(100, 100);
    frame(5, 20);
    EXPECT_EQ(calls.rollover, 1);
    for (LinkChar* c : chars)
        EXPECT_NE(findTween(c->highlightState), nullptr) << "every character of the link pulses";
    // Straight from one character's highlight into the next one's: the
    // rollout and the rollover meet in one frame.
    frame(15, 20);
    frame(25, 20);
    EXPECT_EQ(calls.rollover, 1);
    EXPECT_EQ(calls.rollout, 0);
    frame(100, 100);
    EXPECT_EQ(calls.rollover, 1);
    EXPECT_EQ(calls.rollout, 1);
    EXPECT_EQ(calls.click, 0);
}

TEST_F(Links, AClickCallsOnceAndSwitchesEveryLinkOff)
{
    Calls a, b;
    begin(a);
    ASSERT_GE(layer->addTextPlain("あいう"), 0);
    begin(b);
    ASSERT_GE(layer->addTextPlain("えお"), 0);
    layer->endLink();

    // Links lie side by side: the first covers x 0..29 and the second 30..49. So 15 is inside the
    // first and 45 inside the second.
    frame(15, 20);
    click(15, 20);
    EXPECT_EQ(a.click, 1);
    for (LinkChar* c : charsOf(*layer)) {
        EXPECT_FALSE(armed(*c));
        EXPECT_EQ(c->highlightLayer->getAlpha(), 0) << "the pulse is out";
    }
    click(15, 20);
    frame(45, 20);
    click(45, 20);
    EXPECT_EQ(a.click, 1) << "a switched-off link does not answer";
    EXPECT_EQ(b.rollover, 0);
    EXPECT_EQ(b.click, 0);

    layer->enableLinks();
    // The pointer was already over the second link while it was switched off. It leaves first, so
    // that coming back counts as an entry.
    frame(100, 100);
    frame(45, 20);
    EXPECT_EQ(b.rollover, 1) << "enableLinks lets them answer again";
    click(45, 20);
    EXPECT_EQ(b.click, 1);
    EXPECT_EQ(a.click, 1);
}

TEST_F(Links, ColourModeKeepsItsColoursAfterAClick)
{
    Calls calls;
    begin(calls, true);
    ASSERT_GE(layer->addTextPlain("あい"), 0);
    layer->endLink();
    const auto chars = charsOf(*layer);
    ASSERT_EQ(chars.size(), 2u);
    for (LinkChar* c : chars) {
        ASSERT_NE(c->highlightLayer, nullptr);
        ASSERT_NE(c->glyphLayer, nullptr);
        // Style 1 is the colour mode of beginColorLink; beginLink uses 0.
        EXPECT_EQ(c->style, 1);
        // The copy is drawn in the link's text colour, the glyph in the
        // style's white.
        auto pixel = [](const ILayer& l) {
            // The surface is locked before a pixel is read. The clip rectangle finds the glyph on
            // its surface, and 5 pixels in from its corner is the middle of the 10 x 10 square.
            l.getSurface()->lock();
            TRect<float> r = l.getClipRect();
            return static_cast<uint32_t>(
                l.getSurface()->getPixel(TPoint<int>(int(r.getLeft()) + 5, int(r.getTop()) + 5)));
        };
        EXPECT_EQ(pixel(*c->highlightLayer), 0xFFFF0000u);
        EXPECT_EQ(pixel(*c->glyphLayer), 0xFFFFFFFFu);
    }

    // Here the highlight is the glyph's copy: 10 x 10 from the
    // character's top at y 8.
    frame(5, 12);
    // In this mode highlightState is a plain 0 or 1 for the whole link, not the number of a tween
    // as in callback mode.
    EXPECT_EQ(chars[0]->highlightState, 1);
    EXPECT_EQ(chars[1]->highlightState, 1);
    click(5, 12);
    EXPECT_EQ(calls.click, 1);
    EXPECT_EQ(chars[0]->highlightState, 1) << "a click leaves the colours";
    EXPECT_EQ(chars[1]->highlightState, 1);
    // The click has emptied the handlers, so leaving now causes no rollout and the hover colour
    // stays.
    frame(100, 100);
    EXPECT_EQ(chars[1]->highlightState, 1);

    layer->enableLinks();
    frame(100, 100);
    EXPECT_EQ(chars[0]->highlightState, 1);
    frame(5, 12);
    frame(100, 100);
    EXPECT_EQ(chars[0]->highlightState, 0) << "until the pointer comes and goes again";
    EXPECT_EQ(chars[1]->highlightState, 0);
    EXPECT_EQ(calls.rollover, 2);
    // Two entries but one rollout: the first time the pointer left, the link was switched off.
    EXPECT_EQ(calls.rollout, 1);
}

TEST_F(Links, ColourListsAreFilledWithZero)
{
    const struct {
        std::vector<uint32_t> given;
        std::vector<uint32_t> kept;
    } rows[] = {
        {{}, {0, 0, 0}},
        {{0x123456}, {0x123456, 0, 0}},
        {{0x123456, 0xABCDEF}, {0x123456, 0xABCDEF, 0}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& row : rows) {
        // The callbacks of a row refer to a counter that ends with the row. No frame runs in this
        // test, so none of them is called.
        Calls calls;
        begin(calls, true, row.given);
        EXPECT_EQ(layer->getLinkColors(), row.kept);
        EXPECT_EQ(layer->getLinkStyle(), 1);
    }
    Calls calls;
    begin(calls);
    EXPECT_EQ(layer->getLinkStyle(), 0);
    // The four colours come from the last row of the loop; a longer list is kept whole and not cut
    // to three.
    EXPECT_EQ(layer->getLinkColors(), (std::vector<uint32_t>{1, 2, 3, 4})) << "beginLink leaves the colours";
}

TEST_F(Links, ASpaceGetsARectangleOnlyInCallbackMode)
{
    CTextLayer::CProperty& p = layer->getProperty();
    // With these values a base highlight is 24 + 3 + 1 + 2 * 2 + 2 = 34 high and a ruby highlight
    // 8 + 1 + 0 + 2 * 1 = 11; rubyshadow keeps its 0.
    p.spacetop = 1;
    p.spacemiddle = 3;
    p.spacebottom = 2;
    p.shadow = 1;
    p.outline = 2;
    p.rubyoutline = 1;
    Calls a, b;
    begin(a);
    ASSERT_GE(layer->addChar(" ", ""), 0);
    ASSERT_GE(layer->addChar("あ", "か"), 0);
    begin(b, true);
    ASSERT_GE(layer->addChar(" ", ""), 0);
    ASSERT_GE(layer->addChar("あ", ""), 0);
    layer->endLink();
    const auto chars = charsOf(*layer);
    // Space, あ, its ruby か, space, あ.
    ASSERT_EQ(chars.size(), 5u);
    EXPECT_EQ(chars[0]->glyphLayer, nullptr);

    struct Rect {
        int width, height;
        float top;
    };
    auto rectangle = [](const LinkChar& c) {
        const ISurface& s = *c.highlightLayer->getSurface();
        return Rect{s.getWidth(), s.getHeight(), c.highlightLayer->getTop()};
    };
    for (size_t i : {0u, 1u, 2u}) {
        ASSERT_NE(chars[i]->highlightLayer, nullptr) << i;
        // A white rectangle in additive mode brightens what lies under it, and at alpha 0 it adds
        // nothing until a pulse raises it.
        EXPECT_EQ(chars[i]->highlightLayer->getLayerMode(), ILayer::LAYERMODE_ADD);
        EXPECT_EQ(chars[i]->highlightLayer->getAlpha(), 0);
        chars[i]->highlightLayer->getSurface()->lock();
        EXPECT_EQ(static_cast<uint32_t>(chars[i]->highlightLayer->getSurface()->getPixel(TPoint<int>(0, 0))),
                  0xFFFFFFFFu);
    }
    // Base: size + spacemiddle + shadow + 2 outline + spacebottom, from
    // -spacemiddle; ruby: rubysize + spacetop + rubyshadow + 2 rubyoutline,
    // from -spacetop. The space is its advance wide.
    Rect space = rectangle(*chars[0]);
    EXPECT_EQ(space.width, 10 + 2 * 2 + 1) << "the advance with the outline and shadow";
    EXPECT_EQ(space.height, 24 + 3 + 1 + 4 + 2);
    EXPECT_EQ(space.top, -3);
    Rect ruby = rectangle(*chars[2]);
    EXPECT_EQ(ruby.height, 8 + 1 + 0 + 2);
    EXPECT_EQ(ruby.top, -1);

    // The highlight of colour mode is a coloured copy of the glyph, and a space has no glyph to
    // copy.
    EXPECT_EQ(chars[3]->highlightLayer, nullptr) << "colour mode: no picture, no highlight";
    EXPECT_NE(chars[4]->highlightLayer, nullptr);
    EXPECT_EQ(layer->getLinks()[1]->characters.size(), 2u) << "the space still belongs to the link";
}

TEST_F(Links, FadingTextIsNoLink)
{
    Calls calls;
    begin(calls);
    ASSERT_GE(layer->addTextPlain("あいう"), 0);
    layer->endLink();
    frame(5, 20);
    EXPECT_EQ(calls.rollover, 1);

    CTextLayer::CTweenInfo fade;
    fade.param = 2;
    fade.diff = -1;
    // The fade lasts 1000 ms, while the five frames below take 80 ms. The old characters are
    // therefore still on screen when the pointer passes over them, and must not answer.
    fade.time = 1000;
    fade.ease = 0;
    layer->clearText({fade});
    // Links are dropped at once by clearText, not when the fade ends. That is also why no rollout
    // follows, though the pointer was over the link.
    EXPECT_EQ(layer->getLinkCount(), 0u);
    EXPECT_FALSE(layer->isLinkOpen());
    click(5, 20);
    click(15, 20);
    frame(100, 100);
    EXPECT_EQ(calls.click, 0);
    EXPECT_EQ(calls.rollout, 0);
    EXPECT_FALSE(layer->isTextClearTweenFinished()) << "the old text is still going";
}

TEST_F(Links, LeavingMidPulseEndsTheSwingAtZero)
{
    // 16 ms frames: the pulse rises for 500 ms, then falls.
    const struct {
        const char* what;
        // 16 frames are 256 ms, before the turn at 500 ms; 47 frames are 752 ms, well after it.
        // Both leave the pulse part of the way up, within the range checked below.
        int framesOver;
        bool rising;
    } rows[] = {{"leaving while it rises", 16, true}, {"leaving while it falls", 47, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        layer = makeLayer();
        Calls calls;
        begin(calls);
        ASSERT_GE(layer->addTextPlain("あ"), 0);
        layer->endLink();
        LinkChar& c = *charsOf(*layer)[0];
        for (int i = 0; i < row.framesOver; ++i)
            frame(5, 20);
        const float atLeave = c.highlightLayer->getAlpha();
        EXPECT_GT(atLeave, 0.1f);
        EXPECT_LT(atLeave, 0.4f);
        // Kept in a local, so that the same tween can be followed after the rollout whatever
        // becomes of highlightState.
        const int32_t pulse = c.highlightState;
        ASSERT_NE(findTween(pulse), nullptr);

        float highest = atLeave;
        int frames = 0;
        frame(100, 100);
        // The limit of 200 frames, 3.2 seconds, makes a pulse that does not end fail the test
        // instead of hanging it.
        while (findTween(pulse) && frames++ < 200) {
            highest = std::max(highest, c.highlightLayer->getAlpha());
            frame(100, 100);
        }
        EXPECT_EQ(findTween(pulse), nullptr) << "the pulse ends";
        EXPECT_EQ(c.highlightLayer->getAlpha(), 0);
        if (row.rising)
            EXPECT_GT(highest, 0.45f) << "the swing up is finished first";
        else
            EXPECT_LE(highest, atLeave);
        EXPECT_EQ(calls.rollout, 1);
    }
}

TEST_F(Links, AClonedLayerAnswersAfterItsSourceIsGone)
{
    Calls a, b;
    begin(a);
    ASSERT_GE(layer->addTextPlain("あい"), 0);
    begin(b);
    ASSERT_GE(layer->addTextPlain("う"), 0);
    layer->endLink();
    // The hover starts a pulse on the first link, so the copy is made while a tween is running.
    frame(5, 20);
    ASSERT_EQ(a.rollover, 1);
    // The second link is switched off before the copy.
    for (LinkChar* c : layer->getLinks()[1]->characters)
        c->deactivate();

    // Cloning moves the links instead of doubling them: the copy takes over highlights, handlers
    // and the running pulse, and the source keeps its glyphs as plain text.
    std::unique_ptr<IDisplayObject> made = layer->clone(true);
    auto* copy = dynamic_cast<CLinkableTextLayer*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(layer->getLinkCount(), 0u) << "the links went to the copy";
    for (LinkChar* c : charsOf(*layer)) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->highlightLayer, nullptr);
        EXPECT_NE(c->glyphLayer, nullptr);
    }
    const auto chars = charsOf(*copy);
    ASSERT_EQ(chars.size(), 3u);
    ASSERT_EQ(copy->getLinkCount(), 2u);
    EXPECT_EQ(copy->getLinks()[0]->characters, (std::vector<LinkChar*>{chars[0], chars[1]}));
    EXPECT_EQ(copy->getLinks()[1]->characters, (std::vector<LinkChar*>{chars[2]}));
    // The owner has to follow the move; a link still pointing at the source would dangle after the
    // reset below.
    EXPECT_EQ(copy->getLinks()[0]->owner, copy);
    EXPECT_TRUE(armed(*chars[0]));
    EXPECT_FALSE(armed(*chars[2])) << "a deactivated character keeps empty handlers";
    EXPECT_NE(findTween(chars[0]->highlightState), nullptr) << "the pulse came along";

    // Only the copy is left from here on, so frame and click have to be given it as their target.
    layer.reset();
    click(5, 20, copy);
    EXPECT_EQ(a.click, 1);
    // Needed for two reasons: the click above switched all links off, and the second link had been
    // deactivated before the copy was made.
    copy->enableLinks();
    frame(100, 100, false, copy);
    frame(25, 20, false, copy);
    click(25, 20, copy);
    EXPECT_EQ(b.click, 1);
}

TEST_F(Links, ACallbackMayClearOrDestroyTheLayer)
{
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cleared");
        layer = makeLayer();
        Calls a, b;
        begin(a);
        ASSERT_GE(layer->addTextPlain("あ"), 0);
        begin(b);
        ASSERT_GE(layer->addTextPlain("い"), 0);
        layer->endLink();
        // The second link is hovered; then the pointer jumps onto the first
        // and presses, so that both have news in that frame.
        frame(15, 20);
        ASSERT_EQ(b.rollover, 1);
        // destroy is captured by value and the layer through the fixture, so the callback acts on
        // whatever layer is current when the click arrives.
        a.onClick = [this, destroy] {
            if (destroy)
                layer.reset();
            else
                layer->clearText({});
        };
        // This frame holds three events: the second link is left, the first is entered and
        // pressed. Once the callback has removed the links, going on through the old list would
        // touch freed characters.
        frame(5, 20, true);
        EXPECT_EQ(a.click, 1);
        EXPECT_EQ(b.rollout, 0) << "the poll stops after the click";
        if (!destroy) {
            EXPECT_EQ(layer->getLinkCount(), 0u);
            // A cleared layer has to get through another frame and then take new text.
            frame(5, 20, false);
            ASSERT_GE(layer->addTextPlain("う"), 0);
        }
    }
}

TEST_F(Links, TheTemplateLeavesTheSourceAlone)
{
    layer->setLeft(30);
    layer->setXScale(2);
    layer->getProperty().size = 32;
    layer->getProperty().left = 7;
    Calls calls;
    begin(calls);
    ASSERT_GE(layer->addTextPlain("あいう"), 0);
    layer->endLink();
    frame(100, 100);
    const auto before = charsOf(*layer);

    // The template takes over position, scale, style and charset, and begins with a single empty
    // line and no links.
    std::unique_ptr<CLinkableTextLayer> page = layer->cloneTemplate();
    EXPECT_EQ(page->getLinkCount(), 0u);
    EXPECT_EQ(page->getSerialCounter(), 0);
    ASSERT_EQ(page->getLines().size(), 1u);
    EXPECT_TRUE(page->getLines()[0]->blocks.empty()) << "no text of the message layer";
    EXPECT_EQ(page->getLeft(), 30);
    EXPECT_EQ(page->getXScale(), 2);
    EXPECT_EQ(page->getProperty().size, 32);
    EXPECT_EQ(page->getProperty().left, 7);
    EXPECT_EQ(page->getCharset(), CHARSET_UTF8);
    // The template is destroyed before the source is checked, so that links shared between the two
    // would show up as broken here.
    page.reset();

    EXPECT_EQ(layer->getLinkCount(), 1u);
    // Pointers are compared, so these have to be the very same characters, not equal copies.
    EXPECT_EQ(charsOf(*layer), before);
    for (LinkChar* c : before)
        EXPECT_TRUE(armed(*c));
    // At the doubled scale the first character lies at x 60..79 (the
    // layer's own left 30 and the style's left 7 before it).
    frame(30 + 2 * 7 + 5, 20);
    // The point is x = 49: the layer's left 30, the style's left 7 doubled by the scale, and 5
    // pixels into the first character.
    click(30 + 2 * 7 + 5, 20);
    EXPECT_EQ(calls.click, 1);
}

} // namespace
