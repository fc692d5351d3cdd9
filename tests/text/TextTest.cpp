/*
 * Checks the state behind text display without drawing: the written form of a font, the end of
 * appearance effects, the charset of message layers, and the paging and scrolling of the backlog.
 * Layers are built with null fonts and renderer, and some tests fill the backlog's fields by hand,
 * so no window or font file is needed. The tween registry, the engine charset and the dynamic
 * variables are shared by the whole process, so the fixture resets them after each test.
 */
#include "graphics/CStage.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "text/CBackLog.h"
#include "text/CFontProperty.h"
#include "text/CLinkableTextLayer.h"
#include "text/CMessageLayerFactory.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/EngineCharset.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

class Text : public testing::Test {
protected:
    void TearDown() override
    {
        clearTweens();
        // The default font test expects a Shift_JIS face name without choosing a charset itself,
        // so a test that switches to UTF-8 must not leave that behind.
        setEngineCharset(CHARSET_SHIFT_JIS);
        CDynamicVariables::destroyInstance();
    }
};

TEST_F(Text, DefaultFontStateInCommaForm)
{
    // Written as bytes because a plain literal would carry this file's UTF-8, as the one in the
    // charset test below does.
    const std::string face = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e"; // "ＭＳ ゴシック" in Shift_JIS
    CFontProperty font;
    EXPECT_EQ(font.toString(),
              "font,left,0,top,0,width,640,height,480,entirealpha,255,entireanchorx,0,entireanchory,0,"
              "entirerotate,0,alpha,255,rotate,0,size,24,shadow,0,outline,0,rubysize,8,rubyshadow,0,"
              "rubyoutline,0,spacetop,0,spacemiddle,0,spacebottom,0,kerning,0,rubykerning,0,overflow,0,"
              "entirexscale,100,entireyscale,100,xscale,100,yscale,100,color,0xFFFFFF,shadowcolor,0x0,"
              "outlinecolor,0x0,face," +
                  face + ",rubyface," + face +
                  ",anchorcenter,1,visible,1,vertical,0,hung,1,layermode,normal,align,left,style,");

    // Alpha is kept as a fraction but written from 0 to 255, and scales are written in percent, so
    // 0.5 becomes 50. A mode or alignment without a word drops its key as well, not just the
    // value.
    font.alpha = 128.0f / 255.0f;
    font.xscale = 0.5f;
    font.layermode = 3;
    font.align = 7;
    font.style = 0x08 | 0x40;
    std::string text = font.toString();
    EXPECT_NE(text.find(",alpha,128,"), std::string::npos);
    EXPECT_NE(text.find(",xscale,50,"), std::string::npos);
    EXPECT_EQ(text.find("layermode"), std::string::npos) << "no word for mode 3";
    EXPECT_EQ(text.find("align"), std::string::npos);
    // The comma between two styles is escaped so that the list stays one value of the comma form;
    // the expected ending is 22 characters long.
    EXPECT_EQ(text.substr(text.size() - 22), ",style,bold\\,strikeout");
}

// A message layer with one appearance effect running, as text printing
// would leave it.
class RunningLayer : public CLinkableTextLayer {
public:
    RunningLayer() : CLinkableTextLayer(nullptr, nullptr) {}
    // The effect writes into the caller's variable by reference, so that variable must outlive it.
    // Adding the handle to m_appearanceTweens is what makes the layer count the effect as its own.
    int32_t startAppearance(float& value)
    {
        int32_t handle = registerTween(new TTween<float>([&value](float v) { value = v; }, 0, 1, 1000, 0));
        m_appearanceTweens.insert(handle);
        return handle;
    }
};

TEST_F(Text, TextWaitEndsWhenNoAppearanceEffectIsRegistered)
{
    CLinkableTextLayer plain(nullptr, nullptr);
    EXPECT_TRUE(plain.isTextTweenFinished());
    EXPECT_TRUE(plain.isTextClearTweenFinished());

    RunningLayer layer;
    // -1 is neither the start nor the end value of the effect, so it shows whether anything was
    // written. value is destroyed before layer, so the effect has to be stopped within the test.
    float value = -1;
    layer.startAppearance(value);
    EXPECT_FALSE(layer.isTextTweenFinished());
    layer.stopTextTween();
    EXPECT_EQ(value, 1.0f) << "cut short: the characters show at once";
    EXPECT_TRUE(layer.isTextTweenFinished());

    float left = -1;
    {
        RunningLayer doomed;
        doomed.startAppearance(left);
    }
    EXPECT_EQ(left, 1.0f) << "a layer finishes its effects before it goes";
    // Runs the registry once more after the layer is gone, to show that no effect still depends on
    // it.
    updateTweens(100);
}

TEST_F(Text, MessageLayersFollowTheEngineCharset)
{
    // Must come before the stage, whose constructor already creates the message layer.
    setEngineCharset(CHARSET_UTF8);
    auto stage = std::make_shared<CStage>(nullptr, std::make_shared<CMessageLayerFactory>());
    ASSERT_NE(stage->currentMessageLayer, nullptr);
    EXPECT_EQ(stage->currentMessageLayer->getProperty().face, "ＭＳ ゴシック");
    EXPECT_EQ(stage->currentMessageLayer->getCharset(), CHARSET_UTF8);

    stage->changeMessageLayer("msg", 1);
    // 40 differs from the default of 24, so a fresh layer in place of the copy would be noticed.
    stage->currentMessageLayer->getProperty().size = 40;
    stage->changeMessageLayer("msg", -1);
    EXPECT_EQ(stage->currentMessageLayer->getProperty().size, 40) << "the detached copy keeps the style";
}

TEST_F(Text, BacklogPageMode)
{
    auto stage = std::make_shared<CStage>(nullptr, std::make_shared<CMessageLayerFactory>());
    CBackLog backlog(stage);
    EXPECT_TRUE(backlog.turnPage(true, false)) << "no page layer: nothing to turn";

    // Three pages set up by hand, starting on the last. Only page 1 has a font on its stack, so
    // the size of 48 shows that turning to it applied that font.
    backlog.pages.resize(3);
    backlog.pageFontStacks.resize(3);
    CFontProperty big;
    big.size = 48;
    backlog.pageFontStacks[1].push_back(big);
    backlog.pageLayer = std::make_shared<CLinkableTextLayer>(nullptr, nullptr);
    backlog.firstDisplayedPage = 2;

    EXPECT_FALSE(backlog.turnPage(true, false));
    EXPECT_EQ(backlog.firstDisplayedPage, 1);
    EXPECT_EQ(backlog.pageLayer->getProperty().size, 48) << "a page shows in the font it began with";
    EXPECT_FALSE(backlog.turnPage(true, false));
    EXPECT_FALSE(backlog.turnPage(true, false)) << "up on the first page does nothing";
    EXPECT_EQ(backlog.firstDisplayedPage, 0);
    // Down goes from 0 to 1 to 2, and the third call finds no further page. It returns true only
    // because the second argument is true; with false, the same step just stays put.
    EXPECT_FALSE(backlog.turnPage(false, true));
    EXPECT_FALSE(backlog.turnPage(false, true));
    EXPECT_TRUE(backlog.turnPage(false, true)) << "down on the last page leaves the backlog";
    EXPECT_FALSE(backlog.turnPage(false, false));

    backlog.releasePageLayers();
    EXPECT_EQ(backlog.pageLayer, nullptr);
    EXPECT_EQ(backlog.firstDisplayedPage, -1);
    EXPECT_TRUE(backlog.turnPage(false, true));
}

TEST_F(Text, BacklogScrollsOnlyWithinTheList)
{
    CBackLog backlog(nullptr);
    backlog.setTop(-50);
    EXPECT_EQ(backlog.getTop(), 0) << "a list that fits the screen does not scroll";
    // With a limit of -300 the top may run from -300 to 0: -500 is held at -300, -100 is kept and
    // 40 is held at 0.
    backlog.scrollLimit = -300;
    backlog.setTop(-500);
    EXPECT_EQ(backlog.getTop(), -300);
    backlog.setTop(-100);
    EXPECT_EQ(backlog.getTop(), -100);
    backlog.setTop(40);
    EXPECT_EQ(backlog.getTop(), 0);
}

} // namespace
