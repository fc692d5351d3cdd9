/*
 * Checks how a text layer animates its characters as text appears and is cleared. The fixture
 * builds a layer over a fake font and a memory renderer; a test adds text, starts effects with
 * playTextTween or clearText, then drives the shared tween registry by passing made-up times to
 * updateTweens. Effects count from the first update after they start, so a test first sends a base
 * time and then offsets from it. Positions and alpha are read from the characters themselves, and
 * the layer subclass exposes the running handle sets and the text being cleared.
 */
#include "FontFixtures.h"

#include "foundation/EngineCharset.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "tests/graphics/MemoryRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CTextLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

using COneBlock = CTextLayer::COneBlock;
using COneChar = CTextLayer::COneChar;
using Info = CTextLayer::CTweenInfo;

// The clock's base value. A tween takes its start from the first update it sees, not from its
// registration, so tests send T0 once before they measure offsets.
constexpr uint32_t T0 = 1000;

// Lets a test see the handle sets and the text that is being cleared.
class TweenLayer : public CTextLayer {
public:
    using CTextLayer::CTextLayer;
    size_t appearanceCount() const { return m_appearanceTweens.size(); }
    size_t clearCount() const { return m_clearTweens.size(); }
    // After clearText, the old characters live here and no longer in getLines(), so this is the
    // place to watch them fade.
    const std::vector<std::unique_ptr<COneLine>>& clearingLines() const { return m_clearingLines; }
    // A running tween of the layer's appearance set that writes elsewhere.
    void adoptForeign(float& target)
    {
        // The callback holds a reference to target, so the tween must end before the caller's
        // variable goes out of scope. The handle joins the same set as the layer's own effects, so
        // stopTextTween ends it too and leaves the end value 1 in target.
        m_appearanceTweens.insert(
            registerTween(new TTween<float>([&target](float v) { target = v; }, 0, 1, 1000, 0)));
    }
};

// In these tests param 0 shows in getLeft, 1 in getTop and 2 in getAlpha. diff is an offset from
// the laid-out value: -1 on alpha starts an appearance at 1 - 1 = 0. delay is multiplied by a
// character's step, so with delay 50 step 3 begins at 150 ms; time is how long each one then runs.
Info record(int32_t param, float diff, int32_t delay, int32_t time = 100)
{
    Info info;
    info.param = param;
    info.diff = diff;
    info.delay = delay;
    info.time = time;
    info.ease = 0;
    return info;
}

// Base characters first, then ruby characters, in reading order.
std::vector<COneChar*> charsOf(const std::vector<std::unique_ptr<CTextLayer::COneLine>>& lines, bool ruby = false)
{
    // The pointers are borrowed from the lines and are valid only while the layer keeps those
    // characters; collect them again after adding text, and drop them once their text is gone.
    std::vector<COneChar*> out;
    for (const auto& line : lines)
        for (const auto& b : line->blocks)
            for (const auto& c : ruby ? b->rubyCharacters : b->characters)
                out.push_back(c.get());
    return out;
}

// A layer over a fake font whose glyphs are 10 x 10 with an advance of 10;
// a space has no glyph.
class Tweens : public testing::Test {
protected:
    void SetUp() override
    {
        // The charset is set through a free function and outlasts the fixture, which is why
        // TearDown sets it again. The layer has its own setting, and both must match the UTF-8
        // literals of the tests.
        setEngineCharset(CHARSET_UTF8);
        font = std::make_shared<FakeFont>();
        font->setImage(0, 0, 10, 10, 10);
        font->refusedCode = ' ';
        gpu = std::make_shared<MemoryRenderer>();
        fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, gpu);
        layer = std::make_unique<TweenLayer>(fonts, gpu);
        layer->setCharset(CHARSET_UTF8);
        // The longest text here is eight characters, 80 wide at an advance of 10, so it stays on
        // one line and tests can read getLines()[0].
        layer->getProperty().width = 400;
    }
    void TearDown() override
    {
        // The layer goes first, while the registry still exists with its tweens; clearing the
        // registry afterwards keeps one test's tweens out of the next.
        layer.reset();
        clearTweens();
        setEngineCharset(CHARSET_SHIFT_JIS);
    }

    std::shared_ptr<FakeFont> font;
    std::shared_ptr<MemoryRenderer> gpu;
    std::shared_ptr<CFontRenderer> fonts;
    std::unique_ptr<TweenLayer> layer;
};

struct OrderCase {
    const char* name;
    // Blocks as base text and ruby.
    std::vector<std::pair<std::string, std::string>> blocks;
    // A serial, not a step: ruby characters use up serials as well as base characters.
    int start;
    std::vector<int32_t> chars;
    // Fractional, since ruby is spread evenly over the steps of its base: four ruby characters
    // over two base characters advance by 2 / 4 = 0.5 each.
    std::vector<float> ruby;
    // A block's step is that of its first base character, so a block after one of two characters
    // has step 2.
    std::vector<int32_t> blockSteps;
};

TEST_F(Tweens, OrderTable)
{
    const OrderCase cases[] = {
        {"one step per character and per block", {{"あ", ""}, {"いう", ""}, {"え", ""}}, 0, {0, 1, 2, 3}, {}, {0, 1, 3}},
        {"ruby spread over its base", {{"あい", "かなかな"}, {"う", ""}}, 0, {0, 1, 2}, {0, 0.5f, 1, 1.5f}, {0, 2}},
        {"ruby narrower than its base, then a second ruby block",
         {{"あいう", "か"}, {"えお", "きく"}},
         0,
         {0, 1, 2, 3, 4},
         {0, 3, 4},
         {0, 3}},
        // Serials: あ 0, its ruby 1, い 2, its ruby 3, う 4.
        {"start serial skips the earlier blocks and steps begin at 0",
         {{"あ", "か"}, {"い", "き"}, {"う", ""}},
         2,
         {0, 1},
         {0},
         {0, 1}},
        {"start serial past every block", {{"あ", ""}, {"い", ""}}, 2, {}, {}, {}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing also restarts the serials at 0, which the start value of each case relies on.
        layer->clear();
        for (const auto& [text, ruby] : c.blocks)
            ASSERT_GE(layer->addChar(text, ruby), 0);
        // The 99 is left over on purpose: it would show up in the comparison if buildTweenOrders
        // appended to the lists instead of replacing them.
        CTextLayer::TweenOrder chars{99}, blocks{99};
        CTextLayer::RubyOrder ruby{99};
        layer->buildTweenOrders(c.start, chars, ruby, blocks);
        EXPECT_EQ(std::vector<int32_t>(chars.begin(), chars.end()), c.chars);
        EXPECT_EQ(std::vector<float>(ruby.begin(), ruby.end()), c.ruby);
        EXPECT_EQ(std::vector<int32_t>(blocks.begin(), blocks.end()), c.blockSteps);
    }
}

TEST_F(Tweens, EntireMovesEachBlockByItsBlockStep)
{
    layer->addChar("あい", "");
    layer->addChar("う", "");
    // The resting positions are read before the effect starts, so the layout has to be done by
    // hand here.
    layer->layoutLines();
    const auto& blocks = layer->getLines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 2u);
    std::vector<float> x{blocks[0]->getLeft(), blocks[1]->getLeft()};
    // With time 0 a block does not glide: it stays 100 off until its delay has passed, then jumps
    // home.
    Info slide = record(0, 100, 50, 0);
    slide.entire = true;
    layer->playTextTween({slide}, false);
    EXPECT_EQ(layer->appearanceCount(), 2u) << "one tween per block, none per character";
    EXPECT_FLOAT_EQ(blocks[0]->getLeft(), x[0] + 100);
    EXPECT_FLOAT_EQ(blocks[1]->getLeft(), x[1] + 100);
    updateTweens(T0);
    updateTweens(T0 + 60);
    EXPECT_FLOAT_EQ(blocks[0]->getLeft(), x[0]);
    EXPECT_FLOAT_EQ(blocks[1]->getLeft(), x[1] + 100) << "two base characters before it: 100 ms";
    updateTweens(T0 + 110);
    EXPECT_FLOAT_EQ(blocks[1]->getLeft(), x[1]);
    EXPECT_TRUE(layer->isTextTweenFinished());
}

TEST_F(Tweens, AlphaFadeOnAScriptedClock)
{
    layer->addChar("あ", "");
    layer->addChar(" ", "");
    layer->addChar("い", "");
    layer->addChar("かき", "るびるび");
    std::vector<COneChar*> base = charsOf(layer->getLines());
    std::vector<COneChar*> ruby = charsOf(layer->getLines(), true);
    ASSERT_EQ(base.size(), 5u);
    ASSERT_EQ(ruby.size(), 4u);
    ASSERT_FALSE(base[1]->glyphLayer) << "the space has no glyph";
    Info none;
    layer->playTextTween({record(2, -1, 50), none}, false);
    EXPECT_EQ(layer->appearanceCount(), 8u) << "every glyph once; the record of param 6 makes nothing";
    // The space gets no tween, so it keeps alpha 1 in all frames, yet it still uses up step 1 and
    // holds back the characters after it.
    for (COneChar* c : base) {
        if (c->glyphLayer) {
            EXPECT_FLOAT_EQ(c->getAlpha(), 0) << "hidden before the first frame";
        }
    }
    for (COneChar* c : ruby)
        EXPECT_FLOAT_EQ(c->getAlpha(), 0);
    EXPECT_FALSE(layer->isTextTweenFinished());

    // Steps: あ 0, space 1, い 2, か 3, き 4; ruby 3, 3.5, 4, 4.5.
    struct Frame {
        uint32_t at;
        std::vector<float> base;
        std::vector<float> ruby;
    } frames[] = {
        {0, {0, 1, 0, 0, 0}, {0, 0, 0, 0}},
        {50, {0.5f, 1, 0, 0, 0}, {0, 0, 0, 0}},
        {150, {1, 1, 0.5f, 0, 0}, {0, 0, 0, 0}},
        {200, {1, 1, 1, 0.5f, 0}, {0.5f, 0.25f, 0, 0}},
        {275, {1, 1, 1, 1, 0.75f}, {1, 1, 0.75f, 0.5f}},
    };
    // Alpha is (at - 50 * step) / 100, held between 0 and 1. At 200, か (step 3) gives (200 - 150)
    // / 100 = 0.5, and the second ruby character (step 3.5) gives (200 - 175) / 100 = 0.25.
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.at);
        updateTweens(T0 + f.at);
        for (size_t i = 0; i < base.size(); ++i)
            EXPECT_FLOAT_EQ(base[i]->getAlpha(), f.base[i]) << "base " << i;
        for (size_t i = 0; i < ruby.size(); ++i)
            EXPECT_FLOAT_EQ(ruby[i]->getAlpha(), f.ruby[i]) << "ruby " << i;
    }
    // The last ruby character starts at 4.5 * 50 = 225 and ends at 325, so by now all of them are
    // done.
    updateTweens(T0 + 1000);
    EXPECT_TRUE(layer->isTextTweenFinished());
    for (COneChar* c : ruby)
        EXPECT_FLOAT_EQ(c->getAlpha(), 1);
}

// The order in which the characters reach their laid-out alpha and top,
// one step of 50 ms a frame; both must arrive in the same frame.
std::vector<size_t> arrivalOrder(TweenLayer& layer)
{
    std::vector<COneChar*> chars = charsOf(layer.getLines());
    std::vector<float> top;
    // y is the laid-out top, while getTop() includes the slide's offset; the caller must have laid
    // out the lines before.
    for (COneChar* c : chars)
        top.push_back(c->y);
    std::vector<size_t> order;
    updateTweens(T0);
    for (uint32_t k = 0; k < chars.size(); ++k) {
        // With a time of 10, step k ends at 50k + 10 and step k + 1 starts at 50k + 50. Sampling
        // at 50k + 20 falls between them, so no character is caught halfway and the exact
        // comparisons hold.
        updateTweens(T0 + 50 * k + 20);
        for (size_t i = 0; i < chars.size(); ++i) {
            bool shown = chars[i]->getAlpha() == 1;
            EXPECT_EQ(shown, chars[i]->getTop() == top[i]) << "fade and slide of character " << i << " apart";
            if (shown && std::find(order.begin(), order.end(), i) == order.end())
                order.push_back(i);
        }
        EXPECT_EQ(order.size(), k + 1u) << "one character a step";
    }
    return order;
}

TEST_F(Tweens, RandomDelayMovesEveryRecordOfACharacterTogether)
{
    layer->addTextPlain("あいうえおかきく");
    layer->layoutLines();
    Info fade = record(2, -1, 50, 10);
    Info slide = record(1, 20, 50, 10);
    fade.randomdelay = slide.randomdelay = true;

    // The seed fixes the shuffle. The check against reading order needs a seed that does not
    // happen to give the identity, so look at it again if the seed or the number of random draws
    // changes.
    std::srand(1);
    layer->playTextTween({fade, slide}, false);
    EXPECT_EQ(layer->appearanceCount(), 16u);
    std::vector<size_t> first = arrivalOrder(*layer);
    std::vector<size_t> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    std::vector<size_t> all(8);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all) << "a permutation";
    EXPECT_NE(first, all) << "not the reading order";

    // The engine never seeds: the script's seed gives the same order again.
    layer->stopTextTween();
    std::srand(1);
    layer->playTextTween({fade, slide}, false);
    // The clock goes back from T0 + 370 to T0 here. That works because the old tweens were stopped
    // and the new ones have not yet seen an update.
    EXPECT_EQ(arrivalOrder(*layer), first);
}

TEST_F(Tweens, ContinueAnimatesOnlyTheNewCharactersFromStepZero)
{
    layer->addTextPlain("あい");
    Info fade = record(2, -1, 50);
    layer->playTextTween({fade}, false);
    updateTweens(T0);
    updateTweens(T0 + 1000);
    ASSERT_TRUE(layer->isTextTweenFinished());
    layer->addTextPlain("うえ");
    // The flag limits the effect to characters added since the last play and counts their steps
    // from 0; counted from the start of the text, う would wait 100 ms.
    layer->playTextTween({fade}, true);
    std::vector<COneChar*> chars = charsOf(layer->getLines());
    ASSERT_EQ(chars.size(), 4u);
    std::vector<float> alpha;
    for (COneChar* c : chars)
        alpha.push_back(c->getAlpha());
    EXPECT_EQ(alpha, (std::vector<float>{1, 1, 0, 0}));
    // This update only starts the clock of the new tweens. At 2050 step 0 is at 50 / 100 = 0.5,
    // while step 1 is just beginning and still at 0.
    updateTweens(T0 + 2000);
    updateTweens(T0 + 2050);
    EXPECT_FLOAT_EQ(chars[2]->getAlpha(), 0.5f) << "the first new character takes step 0";
    EXPECT_FLOAT_EQ(chars[3]->getAlpha(), 0);

    layer->stopTextTween();
    EXPECT_TRUE(layer->isTextTweenFinished());
    EXPECT_FLOAT_EQ(chars[3]->getAlpha(), 1) << "stopping finishes";
    layer->playTextTween({fade}, true);
    EXPECT_EQ(layer->appearanceCount(), 0u) << "nothing new";
    layer->playTextTween({fade}, false);
    EXPECT_EQ(layer->appearanceCount(), 4u) << "without continue every character again";
    layer->finishTextTween();
    EXPECT_TRUE(layer->isTextTweenFinished());
    EXPECT_FALSE(layer->isLayoutDone()) << "the next update puts every character back";
}

TEST_F(Tweens, ClearKeepsTheOldTextUntilTheNextClear)
{
    layer->addTextPlain("あい");
    layer->playTextTween({record(2, -1, 0)}, false);
    Info out = record(2, -1, 0);
    // An out record runs the other way: it starts at the laid-out value and ends at that value
    // plus diff, here from 1 to 0.
    out.out = true;
    layer->clearText({out});
    EXPECT_TRUE(layer->isTextTweenFinished()) << "the appearance ends first";
    EXPECT_FALSE(layer->isTextClearTweenFinished());
    EXPECT_EQ(layer->clearCount(), 2u);
    EXPECT_EQ(layer->getSerialCounter(), 0);
    ASSERT_EQ(layer->getLines().size(), 1u);
    EXPECT_TRUE(layer->getLines()[0]->blocks.empty());
    std::vector<COneChar*> old = charsOf(layer->clearingLines());
    ASSERT_EQ(old.size(), 2u);
    EXPECT_FLOAT_EQ(old[0]->getAlpha(), 1) << "the clear form starts from the laid-out state";

    layer->addTextPlain("う");
    layer->update(CMatrix2D(), 1);
    updateTweens(T0);
    updateTweens(T0 + 50);
    EXPECT_FLOAT_EQ(old[0]->getAlpha(), 0.5f) << "the old text goes on fading beneath the new";
    EXPECT_FLOAT_EQ(charsOf(layer->getLines())[0]->getAlpha(), 1);
    layer->draw(CMatrix2D(), 1);

    // This destroys the characters that old points to, so old must not be used from here on.
    layer->clearText({out});
    EXPECT_EQ(layer->clearingLines().size(), 1u) << "the first clear's text is gone, the second's stays";
    EXPECT_EQ(charsOf(layer->clearingLines()).size(), 1u);
    // The layer has no characters now, so the call returns without touching う, which is still
    // fading.
    layer->clearText({});
    EXPECT_EQ(layer->clearingLines().size(), 1u) << "a cleared layer ignores another clear";
    layer->addTextPlain("か");
    // Now there is text to clear but no record to animate it, so both か and the fading う go at
    // once.
    layer->clearText({});
    EXPECT_TRUE(layer->clearingLines().empty());
    EXPECT_TRUE(layer->isTextClearTweenFinished());
    // The fade of う had not finished when its characters were destroyed. This update would write
    // into them if clearing had left the tween registered.
    updateTweens(T0 + 100);
}

TEST_F(Tweens, ClearOfAnEmptyLayerDoesNothing)
{
    float foreign = 0;
    // An effect of the layer that belongs to no character, so it can be running while the layer is
    // empty.
    layer->adoptForeign(foreign);
    Info out = record(2, -1, 0);
    out.out = true;
    layer->clearText({out});
    EXPECT_FALSE(layer->isTextTweenFinished()) << "not even running effects are stopped";
    EXPECT_EQ(layer->clearCount(), 0u);
    EXPECT_TRUE(layer->clearingLines().empty());
    layer->stopTextTween();
    EXPECT_FLOAT_EQ(foreign, 1);
}

// There are no expectations: the test passes if no tween writes to a destroyed character, which a
// memory checker shows best.
TEST_F(Tweens, DestructionWhileEffectsRun)
{
    Info out = record(0, 30, 50);
    out.out = true;
    layer->addTextPlain("あいう");
    layer->clearText({out});
    layer->addTextPlain("えお");
    layer->playTextTween({record(2, -1, 50), record(5, 90, 50)}, false);
    updateTweens(T0);
    // At 60 both sets are in progress: the clearing slide lasts until 2 * 50 + 100 = 200 and the
    // appearance until 150.
    updateTweens(T0 + 60);
    std::unique_ptr<IDisplayObject> copy = layer->clone(true);
    // The copy must not share characters with the original, since it is updated and drawn after
    // the original is gone. The update at 120 falls where the original's effects would still be
    // running.
    layer.reset();
    updateTweens(T0 + 120);
    copy->update(CMatrix2D(), 1);
    copy->draw(CMatrix2D(), 1);
    copy.reset();
    updateTweens(T0 + 1000);
}

} // namespace
