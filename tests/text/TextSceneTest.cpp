// A page of text drawn by the software and the GPU renderer under a private
// Xvfb, with IPAGothic: ruby, a hanging "、", an indent under "「", centred
// lines and a second, vertical layer; then, on the GPU renderer, a page
// half way through its fade-in on a scripted clock and the backlog list
// scrolled up between two pages. Each renderer runs in a test of its own,
// so that the process-wide glyph atlases belong to one renderer.
// GoogleTest comes before the X11 headers, whose macros clash with it.
#include <gtest/gtest.h>

#include "FontFixtures.h"

#include "foundation/CFile.h"
#include "foundation/EngineCharset.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/CLayer.h"
#include "graphics/CPng.h"
#include "graphics/CStage.h"
#include "graphics/CSurface.h"
#include "graphics/TweenRegistry.h"
#include "platform/CNullPresenter.h"
#include "text/CBackLog.h"
#include "text/CFontRenderer.h"
#include "text/CFreeTypeFont.h"
#include "text/CLinkableTextLayer.h"
#include "text/CTextLayer.h"
#include "tests/platform/XvfbServer.h"

#include <SDL.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Size of the GPU window and of the software presenter; the rectangles counted in the captures are
// laid out for it, and it fits inside the 640x480 X screen.
constexpr int W = 480, H = 320;

// A window on an X server of the test's own, for the GPU renderer.
class TextSceneOnX : public testing::Test {
protected:
    void SetUp() override
    {
        // start() is true on failure, hence ASSERT_FALSE. The server has to run and the driver has
        // to be named before SDL_InitSubSystem, which picks the video driver and connects to the
        // display.
        ASSERT_FALSE(m_server.start("640x480x24")) << m_server.problem();
        m_server.use();
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        m_video = true;
        window = SDL_CreateWindow("text", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    // GoogleTest calls TearDown even when an ASSERT in SetUp gave up half way, so the window and
    // the video subsystem are released only if they were reached. SDL goes before the server it is
    // connected to.
    void TearDown() override
    {
        if (window)
            SDL_DestroyWindow(window);
        if (m_video)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_server.stop();
    }

    SDL_Window* window = nullptr;

private:
    xvfbtest::XvfbServer m_server;
    bool m_video = false;
};

struct Scene {
    std::unique_ptr<CTextLayer> page;
    std::unique_ptr<CTextLayer> column;
};

Scene buildScene(const std::shared_ptr<IGraphicsRenderer>& renderer)
{
    setEngineCharset(CHARSET_UTF8);
    auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFile>());
    auto fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, renderer);
    Scene s;
    s.page = std::make_unique<CTextLayer>(fonts, renderer);
    s.page->setCharset(CHARSET_UTF8);
    // p refers to the layer's own property, so a value must be in place before the text it is
    // meant for is added; align is changed this way further down, for the last two lines alone.
    CTextLayer::CProperty& p = s.page->getProperty();
    p.face = p.rubyface = IPAG;
    p.size = 20;
    p.rubysize = 10;
    p.left = 10;
    p.top = 10;
    p.width = 300;
    p.height = 300;
    p.color = 0xFFFFFF;
    s.page->setIndent({{"「", "」"}}, 0, false, false);
    s.page->addChar("漢字", "かんじ");
    s.page->addTextPlain("を読むと、ルビが上に並ぶ。\n");
    // Fifteen characters fill the line: the "、" hangs past the margin.
    s.page->addTextPlain("あいうえおかきくけこさしすせそ、たちつてと\n");
    // 29 characters of 20 pixels need 580, so the sentence breaks in the 300 pixel box: 15
    // characters, then a filler one character wide under the "「" and the remaining 14.
    s.page->addTextPlain("「はじめまして、今日はいい天気ですね。散歩に行きましょう」\n");
    p.align = 1;
    s.page->addTextPlain("中央に揃えた行\n短い行");

    // The column starts at x 460, clear of the page's box, which ends at 10 + 300 = 310, so the
    // two can be counted in separate rectangles.
    s.column = std::make_unique<CTextLayer>(fonts, renderer);
    s.column->setCharset(CHARSET_UTF8);
    CTextLayer::CProperty& q = s.column->getProperty();
    q.face = q.rubyface = IPAG;
    q.size = 20;
    q.rubysize = 10;
    q.left = 460;
    q.top = 10;
    q.width = 280;
    q.height = 120;
    q.vertical = 1;
    q.color = 0xFFE080;
    s.column->addTextPlain("縦書きの一行目です\n二行目、そして三行目");
    return s;
}

// Runs one frame's worth of work on both layers, the page first. The caller opens the frame and
// clears it beforehand, and captures before endFrame.
void drawScene(Scene& s)
{
    for (CTextLayer* layer : {s.page.get(), s.column.get()}) {
        layer->update(CMatrix2D(), 1);
        layer->draw(CMatrix2D(), 1);
        layer->commitChanges();
    }
}

// Lit pixels inside a rectangle of the capture.
int litPixels(const std::shared_ptr<ISurface>& shot, int x0, int y0, int x1, int y1)
{
    // The right and bottom edges are exclusive. The mask drops the top byte, so alpha does not
    // count, and a pixel that is barely lighter than black counts as much as a white one.
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            lit += (static_cast<uint32_t>(shot->getPixel({x, y})) & 0xFFFFFF) != 0;
    return lit;
}

// The ASSERT leaves only this helper: when encoding fails no file is written, the test is marked
// failed and the caller carries on.
void savePicture(const std::shared_ptr<ISurface>& shot, const std::string& name)
{
    std::vector<uint8_t> png;
    ASSERT_FALSE(CPng::create()->savePlain(shot, png, -1));
    std::ofstream(std::string(TOLVANE_SCENE_DIR) + "/text_scene_" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

void checkAndSave(Scene& s, const std::shared_ptr<ISurface>& shot, const std::string& name)
{
    const auto& lines = s.page->getLines();
    // Stops here on a wrong count, since the checks below index up to lines[6]. The seven are the
    // ruby line, the filled line and its rest, the two halves of the quotation, and the two
    // centred lines.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_GT(lines[0]->blocks[0]->rubyCharacters.size(), 0u) << "ruby on the first block";
    EXPECT_GT(lines[1]->width, 300) << "the hanging 、 overhangs the box";
    EXPECT_TRUE(lines[4]->blocks[0]->filler) << "the wrapped line stands under 「";
    // "短い行" is three characters, 60 pixels wide, so centred in 300 it starts at (300 - 60) / 2 =
    // 120: under the limit of 130, and above the 0 of a left-aligned line.
    EXPECT_LT(lines[6]->blocks[0]->x + 0.0f, 150 - 20) << "a centred line";
    EXPECT_GT(lines[6]->blocks[0]->x, 0);
    EXPECT_GT(litPixels(shot, 10, 10, 320, 240), 2000) << "the page is drawn";
    EXPECT_GT(litPixels(shot, 380, 10, 470, 300), 500) << "the column is drawn right of the page";
    savePicture(shot, name);
}

} // namespace

TEST(TextScene, SoftwareRenderer)
{
    auto presenter = std::make_shared<CNullPresenter>(W, H);
    auto soft = std::make_shared<CGdiRenderer>(presenter);
    ASSERT_FALSE(soft->initialize(nullptr));
    Scene s = buildScene(soft);
    soft->beginFrame();
    soft->clear();
    drawScene(s);
    auto shot = CSurface::create();
    soft->captureScreen(shot);
    soft->endFrame();
    checkAndSave(s, shot, "software");
    // The layers are destroyed while the renderer still exists, and the process-wide tween
    // registry is emptied after them.
    s = Scene();
    clearTweens();
}

TEST_F(TextSceneOnX, GpuRenderer)
{
    {
        auto gpu = std::make_shared<CGpuRenderer>();
        ASSERT_FALSE(gpu->initialize(window)) << gpu->getDevice().getError();
        Scene s = buildScene(gpu);
        auto shot = CSurface::create();
        // Two frames are drawn into the same surface, and the checks look at it after the second.
        // The capture comes before endFrame, while the frame is still open.
        for (int frame = 0; frame < 2; ++frame) {
            gpu->beginFrame();
            gpu->clear();
            drawScene(s);
            gpu->captureScreen(shot);
            gpu->endFrame();
        }
        checkAndSave(s, shot, "gpu");
    }
}

namespace {

// A message layer in IPAGothic as a game would set it up.
std::shared_ptr<CLinkableTextLayer> messageLayer(const std::shared_ptr<CFontRenderer>& fonts,
                                                 const std::shared_ptr<IGraphicsRenderer>& renderer)
{
    // The box is 440 pixels wide, 22 characters of 20 pixels, with a margin of 20 on both sides of
    // the 480 pixel window. The top is left for the caller to set.
    auto layer = std::make_shared<CLinkableTextLayer>(fonts, renderer);
    layer->setCharset(CHARSET_UTF8);
    CTextLayer::CProperty& p = layer->getProperty();
    p.face = p.rubyface = IPAG;
    p.size = 20;
    p.rubysize = 10;
    p.left = 20;
    p.width = 440;
    p.height = 300;
    return layer;
}

const char* const PAGES[] = {
    "一頁目：朝の駅は静かだった。",
    "二頁目：雨が窓を叩き、傘を持たずに家を出たことを少しだけ後悔した。",
    "三頁目：「また明日ね」と手を振る彼女の声が、いつまでも耳に残っている。",
    "四頁目：夕焼けの色が川面に映り、橋の上を渡る人々の影が長く伸びていく。",
    "五頁目：夜、灯りの消えた町を歩きながら、今日という日を思い返した。",
};

} // namespace

TEST_F(TextSceneOnX, AFadingPageAndTheScrolledBacklog)
{
    {
        auto gpu = std::make_shared<CGpuRenderer>();
        ASSERT_FALSE(gpu->initialize(window)) << gpu->getDevice().getError();
        setEngineCharset(CHARSET_UTF8);
        auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFile>());
        auto fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, gpu);
        auto shot = CSurface::create();
        // Draws any display object alone on a cleared screen, twice, and leaves the result in
        // shot. The next call replaces that picture, so count or save it first.
        auto frame = [&](IDisplayObject& object) {
            for (int i = 0; i < 2; ++i) {
                gpu->beginFrame();
                gpu->clear();
                object.update(CMatrix2D(), 1);
                object.draw(CMatrix2D(), 1);
                object.commitChanges();
                gpu->captureScreen(shot);
                gpu->endFrame();
            }
        };

        // 400 ms per character, the next one 20 ms later: at 500 ms the
        // first five are in, the sixth to the twenty-fifth on their way.
        auto page = messageLayer(fonts, gpu);
        page->getProperty().top = 20;
        ASSERT_GE(page->addTextPlain(PAGES[3]), 0);
        ASSERT_GE(page->addTextPlain(PAGES[4]), 0);
        CTextLayer::CTweenInfo fade;
        fade.param = 2;
        fade.diff = -1;
        fade.time = 400;
        fade.delay = 20;
        fade.ease = 0;
        // The clock is handed in as milliseconds: it stands at 1000 when the effect is started,
        // and 1500 then puts the fade at 500 ms whatever the speed of the machine.
        updateTweens(1000);
        page->playTextTween({fade}, false);
        updateTweens(1000);
        updateTweens(1500);
        std::vector<float> alphas;
        for (const auto& line : page->getLines())
            for (const auto& block : line->blocks)
                for (const auto& c : block->characters)
                    alphas.push_back(c->getAlpha());
        ASSERT_GT(alphas.size(), 40u);
        // Character i starts at 20 * i ms. Number 4 ends at 80 + 400 = 480 and is done; number 10
        // started at 200 and has run 300 of its 400 ms; number 30 would start at 600 and is still
        // invisible.
        EXPECT_FLOAT_EQ(alphas[0], 1);
        EXPECT_FLOAT_EQ(alphas[4], 1);
        EXPECT_GT(alphas[10], 0.3f);
        EXPECT_LT(alphas[10], 1);
        EXPECT_FLOAT_EQ(alphas[30], 0);
        EXPECT_FALSE(page->isTextTweenFinished());
        frame(*page);
        // Half-faded characters count as lit too, so about 25 of the 68 characters show, some 37
        // percent of the full page, between the bounds of 10 and 60 percent checked below.
        const int fading = litPixels(shot, 0, 0, W, H);
        savePicture(shot, "fading_gpu");
        page->finishTextTween();
        frame(*page);
        const int shown = litPixels(shot, 0, 0, W, H);
        EXPECT_GT(fading, shown / 10) << "the first characters are drawn";
        EXPECT_LT(fading, shown * 6 / 10) << "the last ones not yet";
        page.reset();

        // Five pages, the newest at the bottom of the screen at first;
        // scrolled up so that the screen shows the second to the fourth.
        auto stage = std::make_shared<CStage>(nullptr, nullptr, gpu);
        // The stage was given no layer factory, so its message layer is put in by hand before the
        // backlog is built on the stage.
        stage->currentMessageLayer = messageLayer(fonts, gpu);
        auto backlog = std::make_shared<CBackLog>(stage);
        backlog->marginTop = backlog->marginMiddle = backlog->marginBottom = 12;
        for (size_t i = 0; i < std::size(PAGES); ++i) {
            // Two texts go into a page, the last one wrapping round to the first, to make the list
            // long enough: at 22 characters a line the five pages take about 18 lines, 360 pixels
            // of text before margins, against a screen of 320.
            const std::string text = std::string(PAGES[i]) + PAGES[(i + 1) % std::size(PAGES)];
            // This layer lives for one round of the loop, so the backlog must be able to draw the
            // page later without it.
            auto printed = messageLayer(fonts, gpu);
            ASSERT_GE(printed->addTextPlain(text.c_str()), 0);
            CBackLog::BlockList blocks;
            blocks.emplace_back("print", "data", text, 1);
            backlog->addPage(*printed, {}, blocks, true, "");
        }
        frame(*backlog);
        const float limit = backlog->scrollLimit;
        ASSERT_LT(limit, 0) << "the list is taller than the screen";
        // The top is held between scrollLimit and 0, so the exact comparison below also needs a
        // limit of -100 or less; with -150, for instance, the top becomes -50.
        backlog->setTop(limit + 100);
        frame(*backlog);
        EXPECT_EQ(backlog->getTop(), limit + 100);
        // Page indices start at 0: at most 1 for the first and at least 3 for the last means that
        // the second, third and fourth pages are all on display.
        EXPECT_LE(backlog->firstDisplayedPage, 1);
        EXPECT_GE(backlog->lastDisplayedPage, 3);
        EXPECT_GT(litPixels(shot, 0, 0, W, H / 2), 500) << "pages in the upper half";
        EXPECT_GT(litPixels(shot, 0, H / 2, W, H), 500) << "and in the lower half";
        savePicture(shot, "backlog_gpu");
        // Backlog and stage are let go while the renderer and the fonts they draw with are still
        // held by this block.
        backlog.reset();
        stage.reset();
        clearTweens();
    }
}
