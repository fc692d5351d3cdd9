/*
 * Runs a CStage on the software renderer and compares the presented pixels with values worked out
 * by hand. makeStage() stores the settings, builds presenter and renderer and then the stage;
 * frame() updates input and stage and draws once. A test hangs coloured layers into the root
 * layer, calls flip() to make them the current picture, and reads pixels or the present count from
 * the presenter. Transitions run between a setChild() and the next flip(), while old and new
 * picture exist side by side. The tests cover fitting to the window, failed starts, power saving,
 * movies, transitions and screen capture.
 */
#include "foundation/CDynamicVariables.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CStage.h"
#include "graphics/CSurface.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IFullWindowMovie.h"
#include "platform/CNullPresenter.h"
#include "shell/CGameWindow.h"
#include "shell/CInputBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tolvane {
namespace {

// A width and height of 0 make the stage take its game size from the window.
struct Settings {
    int width = 0;
    int height = 0;
    bool sideCut = false;
    int powerSaving = 0;
};

class StageDraw : public testing::Test {
protected:
    // The settings live in a single shared store; without this they would carry over into the next
    // test.
    void TearDown() override { CDynamicVariables::destroyInstance(); }

    // The order matters: the stage works out its layout while it is constructed, so the settings
    // must be stored and the renderer must have its frame by then. Each call replaces the
    // fixture's presenter, so the present count starts again at 0.
    std::unique_ptr<CStage> makeStage(int windowWidth, int windowHeight, const Settings& settings)
    {
        CDynamicVariables* store = CDynamicVariables::getInstance();
        store->setValue("ini.Width", settings.width);
        store->setValue("ini.Height", settings.height);
        store->setValue("ini.SideCut", settings.sideCut);
        store->setValue("ini.PowerSaving", settings.powerSaving);
        presenter = std::make_shared<CNullPresenter>(windowWidth, windowHeight);
        renderer = std::make_shared<CGdiRenderer>(presenter);
        EXPECT_FALSE(renderer->initialize(nullptr));
        return std::make_unique<CStage>(nullptr, nullptr, renderer);
    }

    // The surface is allocated before it is filled and handed to the layer. The result is not part
    // of the tree until the caller passes it to setChild().
    std::shared_ptr<CTolvaneLayer> colourLayer(CStage& stage, int width, int height, uint32_t colour,
                                               int format = ISurface::FORMAT_RGB32)
    {
        auto layer = renderer->createLayer();
        auto surface = renderer->createSurface();
        surface->allocate(width, height, format, 0);
        surface->lock();
        surface->fill(colour);
        layer->setSurface(surface);
        return std::make_shared<CTolvaneLayer>(renderer, stage.surfaceManager, layer);
    }

    void frame(CStage& stage)
    {
        // The input clock stays at 0 in all frames, so a test sets transition steps itself instead
        // of waiting for them.
        input.update(0);
        stage.update();
        stage.draw();
    }

    CInputBase input;
    std::shared_ptr<CNullPresenter> presenter;
    std::shared_ptr<CGdiRenderer> renderer;
};

TEST_F(StageDraw, FitToWindowTable)
{
    // The scale is the smaller of the two window to game ratios, or the larger one with sideCut.
    // Letterbox: 1920 / 1280 = 1.5 and 1200 / 720 = 1.67, so 1.5; the picture is 1080 high, 120
    // remain, and bands of 60 lie at 0 and 1140. Side cut takes 1.67 instead: the picture is
    // 2133.3 wide and starts at -106.7, which leaves no room for bands. In the 4 x 2 window the
    // offset of 0.33 is too small for a band.
    struct Row {
        const char* what;
        int windowWidth, windowHeight;
        Settings settings;
        float scale, offsetX, offsetY;
        bool bands;
        int bandWidth, bandHeight;
        float side2Left, side2Top;
        float inputScale;
    } rows[] = {
        {"letterbox", 1920, 1200, {1280, 720}, 1.5f, 0, 60, true, 1920, 60, 0, 1140, 1280.0f / 1920},
        {"side cut", 1920, 1200, {1280, 720, true}, 1200.0f / 720, (1920 - 1280 * (1200.0f / 720)) * 0.5f, 0, false, 0,
         0, 0, 0, 720.0f / 1200},
        {"pillarbox", 1280, 720, {800, 600}, 1.2f, 160, 0, true, 160, 720, 1120, 0, 600.0f / 720},
        {"band below half a pixel", 4, 2, {3, 1}, 4.0f / 3, 0, (2 - 1 * (4.0f / 3)) * 0.5f, false, 0, 0, 0, 0,
         3.0f / 4},
        {"even", 200, 100, {100, 50}, 2, 0, 0, false, 0, 0, 0, 0, 0.5f},
        {"same size", 640, 480, {640, 480}, 1, 0, 0, false, 0, 0, 0, 0, 1},
        {"size from the window", 320, 200, {0, 0}, 1, 0, 0, false, 0, 0, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto stage = makeStage(row.windowWidth, row.windowHeight, row.settings);
        EXPECT_FALSE(stage->hasStartFailed());
        EXPECT_FLOAT_EQ(stage->scale, row.scale);
        EXPECT_NEAR(stage->offsetX, row.offsetX, 1e-3);
        EXPECT_NEAR(stage->offsetY, row.offsetY, 1e-3);
        EXPECT_EQ(stage->sideLayer1->getVisible(), row.bands);
        EXPECT_EQ(stage->sideLayer2->getVisible(), row.bands);
        if (row.bands) {
            EXPECT_EQ(stage->sideSurface->getWidth(), row.bandWidth);
            EXPECT_EQ(stage->sideSurface->getHeight(), row.bandHeight);
            EXPECT_EQ(stage->sideLayer2->getLeft(), row.side2Left);
            EXPECT_EQ(stage->sideLayer2->getTop(), row.side2Top);
        }
        // The input gets the inverse scale, since it turns window positions into game positions:
        // 1.5 for drawing is 1280 / 1920 = 0.667 here. The offset is the same in both directions.
        EXPECT_FLOAT_EQ(input.getScale(), row.inputScale);
        EXPECT_NEAR(input.getOffsetX(), row.offsetX, 1e-3);
        EXPECT_NEAR(input.getOffsetY(), row.offsetY, 1e-3);
        // A game point lands at offset + scale x point.
        TPoint<float> p = stage->screenMatrix.apply(10, 20);
        EXPECT_NEAR(p.getX(), row.offsetX + row.scale * 10, 1e-3);
        EXPECT_NEAR(p.getY(), row.offsetY + row.scale * 20, 1e-3);
        if (row.settings.width == 0) {
            EXPECT_EQ(stage->getScreenWidth(), row.windowWidth);
            EXPECT_EQ(stage->getScreenHeight(), row.windowHeight);
        }
    }
}

TEST_F(StageDraw, LetterboxBandsAreBlackAroundTheScaledPicture)
{
    // A 4 x 2 game in a 4 x 4 window has scale 1 and offset 1, so the picture fills rows 1 and 2,
    // and rows 0 and 3 are bands.
    auto stage = makeStage(4, 4, {4, 2});
    stage->rootLayer->setChild("bg", colourLayer(*stage, 4, 2, 0xFF00FF00u));
    // setChild() alone does not change the picture on screen; flip() makes the new children
    // current. The transition tests depend on this gap.
    stage->flip();
    frame(*stage);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint32_t expected = y == 1 || y == 2 ? 0xFF00FF00u : 0xFF000000u;
            // Setting the alpha byte on the read pixel leaves only the colour to compare.
            EXPECT_EQ(presenter->getPixel(x, y) | 0xFF000000u, expected) << x << "," << y;
        }
    }
}

TEST_F(StageDraw, UnusableGameSizesFailTheStart)
{
    // MAX_SIDE itself is still accepted, one more is not, and negative sizes fail in either
    // direction.
    struct Row {
        int width, height;
        bool failed;
    } rows[] = {{-1, 10, true}, {10, -5, true}, {CSurface::MAX_SIDE + 1, 10, true}, {CSurface::MAX_SIDE, 1, false}};
    for (const Row& row : rows) {
        auto stage = makeStage(8, 8, {row.width, row.height});
        EXPECT_EQ(stage->hasStartFailed(), row.failed) << row.width << "x" << row.height;
        // A stage whose start failed can still be updated and drawn; it just presents nothing.
        frame(*stage);
        EXPECT_EQ(presenter->getPresentCount(), row.failed ? 0 : 1);
    }
}

TEST_F(StageDraw, ARendererWithoutAFrameFailsTheStart)
{
    presenter = std::make_shared<CNullPresenter>(0, 0);
    renderer = std::make_shared<CGdiRenderer>(presenter);
    EXPECT_TRUE(renderer->initialize(nullptr));
    CDynamicVariables::getInstance()->setValue("ini.Width", 640);
    CDynamicVariables::getInstance()->setValue("ini.Height", 480);
    // The game size is valid here, so the failure comes from the renderer, which got no frame from
    // a 0 x 0 window. makeStage() cannot be used because it expects initialize() to succeed.
    CStage stage(nullptr, nullptr, renderer);
    EXPECT_TRUE(stage.hasStartFailed());
    stage.update();
    stage.draw();
    EXPECT_EQ(presenter->getPresentCount(), 0);
}

TEST_F(StageDraw, AWindowWithoutANativeOneIsHeadless)
{
    class NoWindow : public CGameWindow {};
    NoWindow window;
    CStage stage(&window);
    // Having no renderer at all is a valid headless start, unlike a renderer that was passed in
    // without a frame.
    EXPECT_EQ(stage.renderer, nullptr);
    EXPECT_FALSE(stage.hasStartFailed());
}

TEST_F(StageDraw, PowerSavingDrawsOnlyChangedFrames)
{
    auto stage = makeStage(4, 4, {4, 4, false, 1});
    auto node = colourLayer(*stage, 2, 2, 0xFF0000FFu);
    stage->rootLayer->setChild("a", node);
    stage->flip();
    // The setting was 1. The value is 2 after a flip and back at 1 once the frames are drawn, as
    // the last check shows.
    EXPECT_EQ(stage->powerSaving, 2);

    // The field frames tells how many of three frames are presented. The rows share one stage and
    // build on each other: a single change costs one frame, while a transition draws each frame
    // until the flip in the last row ends it. Setting the same surface again counts as a new
    // image.
    struct Row {
        const char* what;
        std::function<void()> change;
        int frames;
    } rows[] = {
        {"the first frame after a flip", [] {}, 1},
        {"nothing changed", [] {}, 0},
        {"a flip", [&] { stage->flip(); }, 1},
        {"a move", [&] { node->setLeft(node->getLeft() + 1); }, 1},
        {"a new image", [&] { node->setSurface(node->getSurface()); }, 1},
        {"a transition", [&] { stage->transitionState = 1; }, 3},
        {"its end", [&] { stage->flip(); }, 1},
    };
    for (Row& row : rows) {
        int before = presenter->getPresentCount();
        row.change();
        for (int i = 0; i < 3; ++i)
            frame(*stage);
        EXPECT_EQ(presenter->getPresentCount() - before, row.frames) << row.what;
    }
    EXPECT_EQ(stage->powerSaving, 1);
}

TEST_F(StageDraw, WithoutPowerSavingEveryFrameIsDrawn)
{
    auto stage = makeStage(4, 4, {4, 4});
    // Nothing was added or changed, yet each of the three frames is presented.
    for (int i = 0; i < 3; ++i)
        frame(*stage);
    EXPECT_EQ(presenter->getPresentCount(), 3);
}

// A full-window movie that is open while told so and shows a 2 x 2 red
// picture at (1, 1).
class FakeMovie : public IFullWindowMovie {
public:
    bool isMovieOpen() const override { return open; }
    bool updateMoviePicture(ISurface& target, TRect<int>& place) override
    {
        ++asked;
        // The target keeps its size between calls, so a width of 2 means that the picture was
        // already delivered. False then stands for no new picture, and the stage has to go on
        // showing the old one.
        if (target.getWidth() == 2)
            return false;
        target.allocate(2, 2, ISurface::FORMAT_RGB32, 0);
        target.lock();
        target.fill(0xFFFF0000u);
        place = TRect<int>(1, 1, 2, 2);
        return true;
    }
    bool open = false;
    int asked = 0;
};

TEST_F(StageDraw, AnOpenMovieKeepsTheTreeOffTheScreen)
{
    for (int powerSaving : {0, 1}) {
        SCOPED_TRACE(powerSaving);
        auto stage = makeStage(4, 4, {4, 4, false, powerSaving});
        auto movie = std::make_shared<FakeMovie>();
        stage->movie = movie;
        auto node = colourLayer(*stage, 4, 4, 0xFF00FF00u);
        stage->rootLayer->setChild("bg", node);
        stage->flip();
        frame(*stage);
        ASSERT_EQ(presenter->getPixel(0, 0) | 0xFF000000u, 0xFF00FF00u);

        movie->open = true;
        for (int i = 0; i < 3; ++i) {
            // The layer moves between 0 and 1, so the tree has changes while the movie is open.
            // They must not bring it back to the screen, with or without power saving.
            node->setLeft(float(i % 2));
            frame(*stage);
            EXPECT_EQ(presenter->getPixel(0, 0) | 0xFF000000u, 0xFF000000u) << "no frame of the tree, frame " << i;
            EXPECT_EQ(presenter->getPixel(3, 3) | 0xFF000000u, 0xFF000000u);
            EXPECT_EQ(presenter->getPixel(1, 1) | 0xFF000000u, 0xFFFF0000u) << "only the movie's picture";
        }
        // The movie is asked once per frame while open, and was not asked in the frame before it
        // opened.
        EXPECT_EQ(movie->asked, 3);

        movie->open = false;
        node->setLeft(0);
        frame(*stage);
        EXPECT_EQ(presenter->getPixel(0, 0) | 0xFF000000u, 0xFF00FF00u) << "the tree is back once the movie is gone";
        EXPECT_EQ(presenter->getPixel(1, 1) | 0xFF000000u, 0xFF00FF00u);
    }
}

// The normal blend of one channel at source alpha a onto an opaque target.
int blend(int s, int d, int a)
{
    // The shift rounds down, also for negative products. With s = 0, d = 255, a = 128 it is -32640
    // >> 8 = -128, which gives 127. At a = 255 white over black reaches 65025 >> 8 = 254, not 255.
    return d + ((a * (s - d)) >> 8);
}

TEST_F(StageDraw, CrossFadeStepByStep)
{
    auto stage = makeStage(4, 1, {4, 1});
    stage->rootLayer->setChild("bg", colourLayer(*stage, 4, 1, 0xFFFF0000u));
    stage->flip();
    frame(*stage);
    stage->rootLayer->setChild("bg", colourLayer(*stage, 4, 1, 0xFF0000FFu));
    // State 1 is the cross fade. There was no flip after the setChild() above, so red is still the
    // current picture and blue the one to fade in.
    stage->transitionState = 1;
    for (float alpha : {0.0f, 0.25f, 0.5f, 1.0f}) {
        stage->transitionLayer->setAlpha(alpha);
        frame(*stage);
        // Alpha becomes a level from 0 to 255, rounded to nearest: 0.25 x 255 = 63.75 gives 64.
        // Red is then 255 - 64 = 191 and blue 64 x 255 >> 8 = 63.
        int L = int(std::floor(alpha * 255 + 0.5f));
        // Level 255 is a plain copy of the new picture. The blend formula would leave blue at 254.
        int red = L == 255 ? 0 : blend(0, 255, L);
        int blue = L == 255 ? 255 : blend(255, 0, L);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(presenter->getPixel(x, 0) & 0xFFFFFFu, uint32_t(red << 16 | blue)) << alpha << " at " << x;
    }
    EXPECT_EQ(stage->rootLayer->findChild("bg")->getForeChildren().size(), 0u);
    stage->flip();
    // In a running fade alpha 0 would show the old red picture, so blue proves that the flip ended
    // the transition.
    stage->transitionLayer->setAlpha(0);
    frame(*stage);
    EXPECT_EQ(presenter->getPixel(0, 0) & 0xFFFFFFu, 0x0000FFu) << "the new picture after the flip";
}

TEST_F(StageDraw, RuleTransitionRevealsByGrayLevel)
{
    auto stage = makeStage(4, 1, {4, 1});
    stage->rootLayer->setChild("bg", colourLayer(*stage, 4, 1, 0xFFFF0000u));
    stage->flip();
    frame(*stage);
    stage->rootLayer->setChild("bg", colourLayer(*stage, 4, 1, 0xFF0000FFu));
    // The rule picture holds one gray byte per pixel and has the size of the game picture, so each
    // column gets its own level.
    ASSERT_FALSE(stage->ruleSurface->allocate(4, 1, ISurface::FORMAT_ALPHA8, 0));
    stage->ruleSurface->lock();
    const uint8_t levels[4] = {0, 60, 120, 250};
    for (int x = 0; x < 4; ++x)
        stage->ruleSurface->getRow(0)[x] = levels[x];
    stage->transitionState = 2;
    // Without a vague range the edge is hard: a pixel shows either the old or the new picture,
    // with no mixture between.
    stage->maskVague = 0;
    // A pixel shows the new picture once the step reaches its gray level.
    for (int step : {-1, 0, 100, 200, 255}) {
        stage->setTransitionProgress(step);
        frame(*stage);
        for (int x = 0; x < 4; ++x) {
            bool revealed = levels[x] <= step;
            // Revealed pixels go through the blend at level 255 and not through a copy, so blue is
            // 254 here, unlike the end of the cross fade.
            uint32_t expected = revealed ? uint32_t(blend(0, 255, 255) << 16 | blend(255, 0, 255)) : 0xFF0000u;
            EXPECT_EQ(presenter->getPixel(x, 0) & 0xFFFFFFu, expected) << "step " << step << " at " << x;
        }
    }
    stage->flip();
    int vague, step;
    // The flip must also take the mask off the transition layer, or a later cross fade would still
    // be cut by the old rule picture.
    stage->transitionLayer->getMaskTransition(vague, step);
    EXPECT_EQ(vague, -1);
    EXPECT_EQ(stage->transitionLayer->getMaskSurface(), nullptr);
}

TEST_F(StageDraw, BackPagesAreCapturedOnlyWhenTheyChange)
{
    auto stage = makeStage(4, 1, {4, 1});
    auto node = colourLayer(*stage, 4, 1, 0xFF00FF00u);
    stage->rootLayer->setChild("bg", node);
    stage->flip();
    frame(*stage);
    stage->transitionState = 1;
    stage->transitionLayer->setAlpha(1);
    frame(*stage);
    // The first frame of the transition has captured the new picture and taken back the request.
    EXPECT_FALSE(stage->captureRequested);
    // Paint into the captured picture: an unchanged tree leaves it there.
    auto target = stage->transitionLayer->getSurface();
    target->lock();
    target->fill(0xFF123456u);
    // The flag announces the painted pixels as changed content of the transition layer itself. It
    // is not a change of the tree, so it must not cause a capture that would overwrite the paint.
    stage->transitionLayer->addChangeFlags(IDisplayObject::CHANGE_CONTENT);
    frame(*stage);
    EXPECT_EQ(presenter->getPixel(0, 0) & 0xFFFFFFu, 0x123456u);
    // Moving the back page does change the tree, so the next frame captures again and the painted
    // colour disappears. The layer now starts at column 1, which leaves column 0 black.
    node->makeBackPage()->setLeft(1);
    frame(*stage);
    EXPECT_EQ(presenter->getPixel(0, 0) & 0xFFFFFFu, 0u) << "captured again, the moved layer leaves column 0";
    EXPECT_EQ(presenter->getPixel(1, 0) & 0xFFFFFFu, 0x00FF00u);
}

TEST_F(StageDraw, CaptureReturnsTheLastFrameIncludingUnclearedAreas)
{
    auto stage = makeStage(4, 2, {4, 2});
    stage->rootLayer->setChild("a", colourLayer(*stage, 4, 2, 0xFFAA0000u));
    stage->flip();
    for (int i = 0; i < 3; ++i)
        frame(*stage);
    // The layer leaves; what it drew stays in the frame, which is no
    // longer cleared once the tree has children.
    stage->rootLayer->setChild("a", colourLayer(*stage, 2, 1, 0xFF00BB00u));
    stage->flip();
    frame(*stage);
    auto shot = CSurface::create();
    renderer->captureScreen(shot);
    ASSERT_EQ(shot->getWidth(), 4);
    ASSERT_EQ(shot->getHeight(), 2);
    shot->lock();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            // The new layer is 2 x 1, so only (0, 0) and (1, 0) turn green. The other six pixels
            // keep the red of the earlier layer, in the captured picture as well as in the window.
            uint32_t expected = x < 2 && y == 0 ? 0x00BB00u : 0xAA0000u;
            EXPECT_EQ(uint32_t(shot->getPixel(TPoint<int>(x, y))) & 0xFFFFFFu, expected) << x << "," << y;
            EXPECT_EQ(presenter->getPixel(x, y) & 0xFFFFFFu, expected) << x << "," << y;
        }
    }
}

TEST_F(StageDraw, ScreenshotLosesItsBands)
{
    auto stage = makeStage(4, 4, {4, 2});
    // A null result is the answer for a screenshot that was not taken yet.
    EXPECT_EQ(stage->captureScreenshot(2, 1), nullptr) << "no screenshot yet";
    stage->rootLayer->setChild("bg", colourLayer(*stage, 4, 2, 0xFF00FF00u));
    stage->flip();
    frame(*stage);
    renderer->captureScreen(stage->screenshot);
    // The picture captured above includes the bands, so the offsets must be stored along with it:
    // they tell where the game picture starts, here at row 1. The 4 x 2 area from there is scaled
    // to 2 x 1.
    stage->captureOffsetX = stage->offsetX;
    stage->captureOffsetY = stage->offsetY;
    auto shot = stage->captureScreenshot(2, 1);
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->getWidth(), 2);
    shot->lock();
    // The scaler's 16.16 steps lose a little of full green; a band pixel
    // in the sampled area would pull it far lower.
    for (int x = 0; x < 2; ++x) {
        uint32_t pixel = uint32_t(shot->getPixel(TPoint<int>(x, 0)));
        EXPECT_GE(pixel >> 8 & 0xFF, 250u) << x;
        EXPECT_EQ(pixel & 0xFF00FFu, 0u) << x;
    }
    // A width of 0 gives no picture, even though a screenshot exists by now.
    EXPECT_EQ(stage->captureScreenshot(0, 1), nullptr);
}

} // namespace
} // namespace tolvane
