// Layer movies on both renderers, frame by frame: the OpenGL renderer
// (Mesa's software rasteriser, headless) must show what the software
// renderer shows, the movie's alpha blended over what lies below.

#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "media/CMja.h"
#include "media/CTheora.h"
#include "platform/CManualClock.h"
#include "tests/graphics/BothRenderers.h"

#include "MovieFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolvane {
namespace {

using testing_movie::openMovie;
using namespace testing_renderers;

constexpr int W = 96;
constexpr int H = 64;

using Shot = std::vector<uint32_t>;

// One stage on one renderer with a movie layer over a grey background.
struct Rig : TestRenderer {
    explicit Rig(bool gpu) : TestRenderer(gpu, W, H)
    {
        stage = std::make_unique<CStage>(nullptr, nullptr, renderer);
        EXPECT_FALSE(stage->hasStartFailed());
        auto background = renderer->createLayer();
        auto grey = renderer->createSurface();
        EXPECT_FALSE(grey->allocate(W, H, ISurface::FORMAT_RGB32, 0));
        grey->lock();
        grey->fill(0xFF806040u);
        background->setSurface(grey);
        stage->rootLayer->setChild("bg", std::make_shared<CTolvaneLayer>(renderer, stage->surfaceManager, background));
    }

    // Puts the movie into a layer at (left, top), as the video tag does.
    bool addMovie(const std::shared_ptr<IVideoLayer>& video, const std::string& name, float left, float top)
    {
        auto page = renderer->createLayer();
        auto surface = renderer->createSurface();
        page->setSurface(surface);
        if (video->open(surface, openMovie(name), false))
            return true;
        auto node = std::make_shared<CTolvaneLayer>(renderer, stage->surfaceManager, page, video);
        node->setLeft(left);
        node->setTop(top);
        stage->rootLayer->setChild("movie", node);
        stage->flip();
        return false;
    }

    void shoot()
    {
        stage->update();
        stage->draw();
        shots.push_back(capture(0xFFFFFFu));
    }

    std::unique_ptr<CStage> stage;
    std::vector<Shot> shots;
};

class MovieOnBothRenderers : public ::testing::Test {
protected:
    void SetUp() override { IClock::setCurrent(&clock); }
    void TearDown() override
    {
        IClock::setCurrent(nullptr);
        CDynamicVariables::destroyInstance();
    }

    // Plays the movie for frames steps of step ms on each renderer from the
    // same clock; every frame of the GPU matches the software frame within
    // the 8-bit blends' rounding.
    void run(const std::function<std::shared_ptr<IVideoLayer>()>& make, const std::string& name, int frames,
             uint32_t step, int movieWidth, int movieHeight)
    {
        std::vector<Shot> shots[2];
        for (bool gpu : {false, true}) {
            SCOPED_TRACE(gpu ? "OpenGL" : "software");
            clock.set(5000);
            Rig rig(gpu);
            ASSERT_FALSE(rig.addMovie(make(), name, 16, 8));
            for (int i = 0; i < frames; ++i) {
                rig.shoot();
                clock.advance(step);
            }
            shots[gpu] = rig.shots;
            rig.stage.reset();
            CDynamicVariables::destroyInstance();
        }
        ASSERT_EQ(shots[0].size(), size_t(frames));
        ASSERT_EQ(shots[1].size(), size_t(frames));
        for (int i = 0; i < frames; ++i) {
            int wrong = 0;
            for (int p = 0; p < W * H; ++p) {
                const uint32_t a = shots[0][size_t(i)][size_t(p)], b = shots[1][size_t(i)][size_t(p)];
                if (channelDifference(a, b) > 3 && wrong++ < 3)
                    ADD_FAILURE() << name << " frame " << i << " at (" << p % W << ", " << p / W << "): software "
                                  << hex(a) << ", OpenGL " << hex(b);
            }
            // The movie moves and shows over the background where it lies.
            const Shot& shot = shots[0][size_t(i)];
            if (i > 0) {
                EXPECT_NE(shot, shots[0][size_t(i - 1)]) << name << " frame " << i;
            }
            int covered = 0;
            for (int p = 0; p < W * H; ++p) {
                const int x = p % W - 16, y = p / W - 8;
                const bool inside = x >= 0 && y >= 0 && x < movieWidth && y < movieHeight;
                if (!inside) {
                    EXPECT_EQ(shot[size_t(p)], 0x806040u) << name << " frame " << i << " at " << p;
                } else if (shot[size_t(p)] != 0x806040u) {
                    ++covered;
                }
            }
            EXPECT_GT(covered, movieWidth * movieHeight / 2) << name << " frame " << i;
        }
    }

    CManualClock clock{5000};
};

TEST_F(MovieOnBothRenderers, TheoraWithAMaskMovie)
{
    run([] { return CTheora::create(); }, "masked.ogv", 8, 34, 64, 48);
}

TEST_F(MovieOnBothRenderers, MotionImagesWithAlpha)
{
    run([] { return CMja::create(); }, "alpha.mja", 3, 100, 32, 24);
}

} // namespace
} // namespace tolvane
