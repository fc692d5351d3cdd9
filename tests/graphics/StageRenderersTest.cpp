// The stage's transitions and composed groups on both renderers, frame by
// frame: the OpenGL renderer (Mesa's software rasteriser, headless) must
// show what the software renderer shows.

#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/CUISlider.h"
#include "shell/CInputBase.h"
#include "tests/graphics/BothRenderers.h"

#include "SizeImages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using namespace testing_renderers;

constexpr int W = 8;
constexpr int H = 4;

struct Shot {
    std::string what;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * W + x] & 0xFFFFFFu; }
};

// One stage on one renderer, with the pictures it showed.
struct Rig : TestRenderer {
    Rig(bool gpu, CInputBase& input) : TestRenderer(gpu, W, H), gpu(gpu), input(input)
    {
        stage = std::make_unique<CStage>(nullptr, nullptr, renderer);
        EXPECT_FALSE(stage->hasStartFailed());
    }

    std::shared_ptr<CTolvaneLayer> colour(int width, int height, uint32_t value, float left = 0, float top = 0)
    {
        auto layer = renderer->createLayer();
        auto surface = renderer->createSurface();
        EXPECT_FALSE(surface->allocate(width, height, ISurface::FORMAT_RGB32, 0));
        surface->lock();
        surface->fill(value);
        layer->setSurface(surface);
        auto node = std::make_shared<CTolvaneLayer>(renderer, stage->surfaceManager, layer);
        node->setLeft(left);
        node->setTop(top);
        return node;
    }

    // One frame of the stage, and what the screen then shows.
    void shoot(const std::string& what)
    {
        input.update(now += 16);
        stage->update();
        stage->draw();
        shots.push_back(Shot{what, capture()});
    }

    void loseDevice()
    {
        if (gpuRenderer)
            gpuRenderer->markDeviceLost();
    }

    bool gpu;
    CInputBase& input;
    uint32_t now = 1000;
    std::unique_ptr<CStage> stage;
    std::vector<Shot> shots;
};

bool near(uint32_t a, uint32_t b, int tolerance) { return channelDifference(a, b) <= tolerance; }

class StageOnBothRenderers : public testing::Test {
protected:
    void TearDown() override { CDynamicVariables::destroyInstance(); }

    // Runs the same script on each renderer; every frame of the GPU matches
    // the software frame within the 8-bit blends' rounding.
    void run(const std::function<void(Rig&)>& script)
    {
        soft = std::make_unique<Rig>(false, input);
        script(*soft);
        CDynamicVariables::destroyInstance();
        gpu = std::make_unique<Rig>(true, input);
        script(*gpu);
        ASSERT_EQ(soft->shots.size(), gpu->shots.size());
        for (size_t i = 0; i < soft->shots.size(); ++i) {
            int wrong = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    uint32_t a = soft->shots[i].at(x, y), b = gpu->shots[i].at(x, y);
                    if (!near(a, b, 3) && wrong++ < 3)
                        ADD_FAILURE() << soft->shots[i].what << " at (" << x << ", " << y << "): software " << hex(a)
                                      << ", OpenGL " << hex(b);
                }
        }
    }

    // Every frame of that name on both renderers shows the colour where
    // inside says so (everywhere by default).
    void expectShot(const std::string& what, uint32_t colour,
                    const std::function<bool(int, int)>& inside = [](int, int) { return true; }, int tolerance = 3)
    {
        bool found = false;
        for (Rig* rig : {soft.get(), gpu.get()}) {
            for (const Shot& shot : rig->shots) {
                if (shot.what != what)
                    continue;
                found = true;
                int wrong = 0;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        if (inside(x, y) && !near(shot.at(x, y), colour, tolerance) && wrong++ < 3)
                            ADD_FAILURE() << (rig->gpu ? "OpenGL, " : "software, ") << what << " at (" << x << ", "
                                          << y << "): " << hex(shot.at(x, y)) << " instead of " << hex(colour);
            }
        }
        EXPECT_TRUE(found) << what;
    }

    // The one input object the stage and the slider read.
    CInputBase input;
    std::unique_ptr<Rig> soft;
    std::unique_ptr<Rig> gpu;
};

// A green scene faded to an empty page, after an earlier transition left a
// red picture in the transition layer: the first step still shows the green
// scene, the last shows black, and the red is never seen.
TEST_F(StageOnBothRenderers, FadeToAnEmptyPage)
{
    run([](Rig& rig) {
        CStage& stage = *rig.stage;
        stage.rootLayer->setChild("bg", rig.colour(W, H, 0xFFFF0000u));
        stage.transitionState = 1;
        stage.transitionLayer->setAlpha(1);
        rig.shoot("red faded in");
        stage.flip();
        rig.shoot("red");
        stage.rootLayer->setChild("bg", rig.colour(W, H, 0xFF00FF00u));
        stage.flip();
        rig.shoot("green");
        stage.deleteLayer("bg");
        stage.transitionState = 1;
        for (float alpha : {0.0f, 0.5f, 1.0f}) {
            stage.transitionLayer->setAlpha(alpha);
            rig.shoot("fade " + std::to_string(alpha));
        }
        stage.flip();
        rig.shoot("after the flip");
    });
    expectShot("red", 0xFF0000u);
    expectShot("green", 0x00FF00u);
    expectShot("fade " + std::to_string(0.0f), 0x00FF00u);
    expectShot("fade " + std::to_string(0.5f), 0x007F00u, [](int, int) { return true; }, 4);
    expectShot("fade " + std::to_string(1.0f), 0u);
    expectShot("after the flip", 0u);
}

// A rule wipe from red to blue: each column shows blue once the step
// reaches its gray level.
TEST_F(StageOnBothRenderers, RuleWipe)
{
    static const uint8_t levels[W] = {0, 30, 60, 90, 120, 150, 200, 250};
    const std::vector<int> steps = {0, 100, 200, 255};
    run([&](Rig& rig) {
        CStage& stage = *rig.stage;
        stage.rootLayer->setChild("bg", rig.colour(W, H, 0xFFFF0000u));
        stage.flip();
        rig.shoot("red");
        stage.rootLayer->setChild("bg", rig.colour(W, H, 0xFF0000FFu));
        ASSERT_FALSE(stage.ruleSurface->allocate(W, H, ISurface::FORMAT_ALPHA8, 0));
        stage.ruleSurface->lock();
        for (int y = 0; y < H; ++y)
            std::copy(levels, levels + W, stage.ruleSurface->getRow(y));
        stage.transitionState = 2;
        stage.maskVague = 0;
        for (int step : steps) {
            stage.setTransitionProgress(step);
            rig.shoot("step " + std::to_string(step));
        }
        stage.flip();
        rig.shoot("blue");
    });
    for (int step : steps) {
        expectShot("step " + std::to_string(step), 0x0000FFu, [&](int x, int) { return levels[x] <= step; });
        expectShot("step " + std::to_string(step), 0xFF0000u, [&](int x, int) { return levels[x] > step; });
    }
    expectShot("blue", 0x0000FFu);
}

// A group composed through an intermediate image: once its children are
// hidden it shows nothing, and what lies below it is never blacked out.
TEST_F(StageOnBothRenderers, GroupWithAllChildrenHidden)
{
    auto inGroup = [](int x, int y) { return x < 4 && y < 2; };
    run([](Rig& rig) {
        CStage& stage = *rig.stage;
        stage.rootLayer->setChild("bg", rig.colour(W, H, 0xFFFFFFFFu));
        stage.rootLayer->setChild("g.a", rig.colour(2, 2, 0xFFFF0000u));
        stage.rootLayer->setChild("g.b", rig.colour(2, 2, 0xFF0000FFu, 2));
        stage.flip();
        stage.rootLayer->findChild("g")->setIntermediateRender(true);
        rig.shoot("group shown");
        rig.shoot("group still");
        stage.rootLayer->findChild("g.a")->setVisible(false);
        rig.shoot("one child hidden");
        stage.rootLayer->findChild("g.b")->setVisible(false);
        rig.shoot("both hidden");
        rig.shoot("both hidden, the frame after");
    });
    for (const char* what : {"group shown", "group still"}) {
        expectShot(what, 0xFE0000u, [](int x, int y) { return x < 2 && y < 2; });
        expectShot(what, 0x0000FEu, [](int x, int y) { return x >= 2 && x < 4 && y < 2; });
        expectShot(what, 0xFFFFFFu, [&](int x, int y) { return !inGroup(x, y); });
    }
    expectShot("one child hidden", 0xFFFFFFu, [](int x, int y) { return !(x >= 2 && x < 4 && y < 2); });
    expectShot("one child hidden", 0x0000FEu, [](int x, int y) { return x >= 2 && x < 4 && y < 2; });
    expectShot("both hidden", 0xFFFFFFu);
    expectShot("both hidden, the frame after", 0xFFFFFFu);
}

// The device is lost in the middle of a cross-fade: the render targets
// come back empty, and the next frame captures the new page again.
TEST_F(StageOnBothRenderers, DeviceResetDuringATransition)
{
    run([](Rig& rig) {
        CStage& stage = *rig.stage;
        stage.rootLayer->setChild("bg", rig.colour(W, H, 0xFFFF0000u));
        stage.flip();
        rig.shoot("red");
        stage.rootLayer->setChild("bg", rig.colour(W, H, 0xFF0000FFu));
        stage.transitionState = 1;
        stage.transitionLayer->setAlpha(0.5f);
        rig.shoot("half way");
        rig.loseDevice();
        rig.shoot("half way, after the reset");
        stage.transitionLayer->setAlpha(1);
        rig.shoot("the end, after the reset");
        stage.flip();
        rig.shoot("blue");
    });
    expectShot("half way", 0x7F0080u, [](int, int) { return true; }, 4);
    expectShot("half way, after the reset", 0x7F0080u, [](int, int) { return true; }, 4);
    expectShot("the end, after the reset", 0x0000FFu);
    expectShot("blue", 0x0000FFu);
}

// Under power saving a dragged knob is a change: each move draws a frame,
// and the knob is seen where it was dragged to.
TEST_F(StageOnBothRenderers, PowerSavingDrawsTheDraggedKnob)
{
    std::vector<int> drawnFrames;
    run([&](Rig& rig) {
        CStage& stage = *rig.stage;
        stage.powerSaving = 1;
        auto slider = std::make_shared<CUISlider>(rig.renderer, test::sizeImageLoaders());
        CUISlider::Properties properties{
            {"width", 0},
            {"x", 0.0f},
            {"y", 0.0f},
            {"background_path", std::string("8x4:1:FF0000FF")},
            {"controller_path", std::string("3x4:1:FFFFFF00")},
            {"var_min", 0},
            {"var_max", 6},
            {"var_now", 0},
            {"onslide", CUISlider::SlideHandler([](int) {})},
        };
        ASSERT_FALSE(slider->setProperties(properties));
        stage.uiWidgets["volume"] = slider;
        stage.flip();
        rig.shoot("knob at the start");
        rig.shoot("unchanged");
        // Press on the knob, then drag it to the right in two moves; the
        // knob is centred on the pointer.
        auto& input = rig.input;
        input.setMousePoint(TPoint<int>(1, 1));
        input.setKeyState(1, true);
        rig.shoot("pressed");
        input.setMousePoint(TPoint<int>(4, 1));
        rig.shoot("dragged to 3");
        input.setMousePoint(TPoint<int>(6, 1));
        rig.shoot("dragged to 5");
        rig.shoot("held still");
        input.setKeyState(1, false);
        rig.shoot("released");
    });
    auto knobAt = [](int left) { return [left](int x, int) { return x >= left && x < left + 3; }; };
    auto trackBeside = [](int left) { return [left](int x, int) { return x < left || x >= left + 3; }; };
    expectShot("knob at the start", 0xFFFF00u, knobAt(0));
    expectShot("knob at the start", 0x0000FFu, trackBeside(0));
    expectShot("dragged to 3", 0xFFFF00u, knobAt(3));
    expectShot("dragged to 3", 0x0000FFu, trackBeside(3));
    expectShot("dragged to 5", 0xFFFF00u, knobAt(5));
    expectShot("dragged to 5", 0x0000FFu, trackBeside(5));
    // The first frame after the flip, then only the two moves.
    EXPECT_EQ(soft->presenter->getPresentCount(), 3);
}

// A capture in which nothing draws leaves an empty target and the screen
// as it was.
TEST_F(StageOnBothRenderers, CaptureInWhichNothingDraws)
{
    for (bool onGpu : {false, true}) {
        SCOPED_TRACE(onGpu ? "OpenGL" : "software");
        Rig rig(onGpu, input);
        IGraphicsRenderer& r = *rig.renderer;
        auto target = r.createSurface();
        ASSERT_FALSE(target->allocate(W, H, ISurface::FORMAT_RGB32, ISurface::FLAG_RENDER_TARGET));
        target->lock();
        target->fill(0xFF123456u);
        auto screen = rig.colour(W, H, 0xFF00FF00u);
        r.beginFrame();
        screen->update(CMatrix2D(), 1.0f);
        screen->draw(CMatrix2D(), 1.0f);
        screen->commitChanges();
        ISurface* saved = r.getRenderTarget();
        int savedMode = r.getRenderMode();
        r.setRenderTarget(target.get());
        r.setRenderMode(1);
        r.setRenderTarget(saved);
        r.setRenderMode(savedMode);
        auto shot = CSurface::create();
        r.captureScreen(shot);
        shot->lock();
        target->lock();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                EXPECT_EQ(static_cast<uint32_t>(target->getPixel(TPoint<int>(x, y))) & 0xFFFFFFu, 0u) << x << "," << y;
                EXPECT_EQ(static_cast<uint32_t>(shot->getPixel(TPoint<int>(x, y))) & 0xFFFFFFu, 0x00FF00u)
                    << x << "," << y;
            }
    }
}

} // namespace
} // namespace tolvane
