/*
 * Checks the software renderer from its frame to the pixels that a presenter shows. Most tests
 * pair CGdiRenderer with a CNullPresenter, whose getPixel() gives the presented picture, so
 * drawing and presenting can be checked apart. The last one presents into an SDL window and reads
 * it back. initialize() has to come before any drawing, since the frame takes its size from the
 * presenter there.
 */
#include "graphics/CGdiRenderer.h"
#include "graphics/CLayer.h"
#include "graphics/Rasteriser.h"
#include "platform/CNullPresenter.h"
#include "platform/CSdlRuntime.h"
#include "platform/CSdlSurfacePresenter.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

TEST(SoftwareRenderer, FrameFollowsTheDrawableArea)
{
    auto presenter = std::make_shared<CNullPresenter>(40, 30);
    auto renderer = std::make_shared<CGdiRenderer>(presenter);
    EXPECT_EQ(renderer->getWidth(), 0);
    // False means success, here and in the other calls that report a result this way.
    ASSERT_FALSE(renderer->initialize(nullptr));
    EXPECT_EQ(renderer->getWidth(), 40);
    EXPECT_EQ(renderer->getHeight(), 30);
    EXPECT_EQ(renderer->getFormat(), ISurface::FORMAT_RGB32);
    EXPECT_EQ(renderer->getRenderTarget(), renderer.get());
    // This is the last pixel of the 40 x 30 frame, so the new frame is zero up to its far corner.
    EXPECT_EQ(renderer->getPixel(TPoint<int>(39, 29)), 0);
    EXPECT_FALSE(renderer->beginFrame());

    renderer->fill(0xFF102030);
    renderer->endFrame();
    EXPECT_EQ(presenter->getPresentCount(), 1);
    EXPECT_EQ(presenter->getPixel(20, 15), 0xFF102030u);
    renderer->clear();
    EXPECT_EQ(renderer->getPixel(TPoint<int>(0, 0)), 0);

    // A larger window: initialising again re-creates the frame.
    presenter->setClientSize(64, 48);
    ASSERT_FALSE(renderer->initialize(nullptr));
    EXPECT_EQ(renderer->getWidth(), 64);
    // A client area without width leaves no frame to create, so initialising fails.
    presenter->setClientSize(0, 48);
    EXPECT_TRUE(renderer->initialize(nullptr));

    CGdiRenderer none;
    EXPECT_TRUE(none.initialize(nullptr));
    EXPECT_TRUE(none.presentAll());
}

TEST(SoftwareRenderer, TargetsCaptureAndFactories)
{
    auto presenter = std::make_shared<CNullPresenter>(8, 4);
    auto renderer = std::make_shared<CGdiRenderer>(presenter);
    ASSERT_FALSE(renderer->initialize(nullptr));
    renderer->fill(0xFFABCDEF);

    auto surface = renderer->createSurface();
    ASSERT_TRUE(std::dynamic_pointer_cast<CSurface>(surface));
    // The target is a raw pointer: the test keeps the surface alive until nullptr makes the frame
    // the target again.
    renderer->setRenderTarget(surface.get());
    EXPECT_EQ(renderer->getRenderTarget(), surface.get());
    renderer->clear(); // the frame only, not the off-screen target
    renderer->setRenderTarget(nullptr);
    EXPECT_EQ(renderer->getRenderTarget(), renderer.get());
    EXPECT_EQ(renderer->getPixel(TPoint<int>(3, 3)), 0);

    renderer->fill(0x11223344);
    auto shot = CSurface::create();
    // The surface is still empty here and takes its size and format from the frame.
    renderer->captureScreen(shot);
    EXPECT_EQ(shot->getWidth(), 8);
    EXPECT_EQ(shot->getHeight(), 4);
    EXPECT_EQ(shot->getFormat(), ISurface::FORMAT_RGB32);
    EXPECT_EQ(shot->getPixel(TPoint<int>(7, 3)), 0x11223344);

    auto layer = renderer->createLayer();
    auto plain = std::dynamic_pointer_cast<CLayer>(layer);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getRenderer().get(), renderer.get());
    EXPECT_EQ(renderer->compileShader("x", "anything"), "");
    EXPECT_EQ(renderer->getRenderMode(), 0);
    renderer->setRenderMode(1);
    EXPECT_EQ(renderer->getRenderMode(), 1);
}

TEST(SoftwareRenderer, PresentRectLimitsItsAreas)
{
    auto presenter = std::make_shared<CNullPresenter>(8, 8);
    CGdiRenderer renderer(presenter);
    ASSERT_FALSE(renderer.initialize(nullptr));
    renderer.fill(0xFF00FF00);
    // The first area is the place in the window, the second the part of the frame. Cut to the
    // frame, -5 + 7 leaves columns and rows 0 and 1, which land at (2, 2), so window pixel (0, 0)
    // stays untouched.
    EXPECT_FALSE(renderer.presentRect(PresentArea{2, 2, 2, 2}, PresentArea{-5, -5, 7, 7}));
    EXPECT_EQ(presenter->getPixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(presenter->getPixel(0, 0), 0u);
    // The part of the frame starts at column 8 of 8, so nothing is left to present and the call
    // fails.
    EXPECT_TRUE(renderer.presentRect(PresentArea{0, 0, 8, 8}, PresentArea{8, 0, 4, 4}));
}

// The renderer draws into an SDL window that someone else made, on SDL's
// headless driver.
TEST(SoftwareRenderer, PresentsIntoAnSdlWindow)
{
    ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO)) << CSdlRuntime::lastError();
    {
        // The inner block destroys the window and the renderer before the SDL runtime is stopped
        // below.
        CSdlSurfacePresenter shell;
        ASSERT_FALSE(shell.createWindow("game", 32, 24, false)) << shell.lastError();
        auto renderer = std::make_shared<CGdiRenderer>();
        ASSERT_FALSE(renderer->initialize(shell.getWindow()));
        EXPECT_EQ(renderer->getWidth(), 32);
        auto layer = CSurface::create();
        ASSERT_FALSE(layer->allocate(16, 12, ISurface::FORMAT_ARGB32, 0));
        layer->fill(0x80FF0000);
        renderer->fill(0xFF0000FF);
        blendRect(*renderer->getRenderTarget(), *layer, intersectBlitRect({8, 6, 16, 12}, {0, 0, 32, 24}), 0, true,
                  255, 0, false);
        renderer->endFrame();
        std::vector<uint32_t> shown;
        int w, h;
        ASSERT_FALSE(shell.readBack(shown, w, h));
        // The layer covers columns 8 to 23 and rows 6 to 17: (0, 0) lies outside it and keeps the
        // blue fill, (10, 10) lies inside.
        EXPECT_EQ(shown[0], 0xFF0000FFu);
        // Blue 255 + ((128 x (0 - 255)) >> 8) = 127, red 0 + ((128 x 255) >> 8) = 127.
        EXPECT_EQ(shown[10 * 32 + 10], 0xFF7F007Fu);
    }
    CSdlRuntime::stop(CSdlRuntime::VIDEO);
}

} // namespace
