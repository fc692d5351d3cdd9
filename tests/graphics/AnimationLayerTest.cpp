/*
 * Plays short animations on a clock set by hand and checks which frame is on show at chosen times.
 * A test fills the fixture's layer with frames, each with the time it starts at, and hands a table
 * to expectFrames, which sets the clock, calls advance and compares the current frame. A run
 * begins at the first advance after the frames were set, so one layer can play several cases in
 * turn without the clock going back.
 */
#include "graphics/CAnimationLayer.h"
#include "graphics/CSurface.h"
#include "platform/CManualClock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tolvane::test {
namespace {

class AnimationLayerTest : public ::testing::Test {
protected:
    // The clock is a member of the fixture, so TearDown has to unset the global pointer before the
    // fixture is destroyed.
    void SetUp() override { IClock::setCurrent(&m_clock); }
    void TearDown() override { IClock::setCurrent(nullptr); }

    std::shared_ptr<CLayer> frame(int width)
    {
        auto layer = std::make_shared<CLayer>(nullptr);
        auto surface = CSurface::create();
        surface->allocate(width, 2, ISurface::FORMAT_ARGB32, 0);
        layer->setSurface(surface);
        return layer;
    }
    // A at 0, B at 100, the end of a run at 200.
    void makeAB(int loopCount)
    {
        // setFrames comes first because it drops the old frames and start time and puts the loop
        // count back to -1; a count set before it would be lost.
        m_layer.setFrames(m_a);
        m_layer.addFrame(m_b, 100);
        m_layer.addFrame(nullptr, 200);
        m_layer.setLoopCount(loopCount);
    }
    // The frame shown at each time, ms after the first pass.
    void expectFrames(const std::vector<std::pair<uint32_t, std::shared_ptr<CLayer>>>& table)
    {
        // Table times count from the clock's value at the call, so a second call carries on where
        // the last one stopped.
        const uint32_t start = m_clock.now();
        for (const auto& [at, want] : table) {
            m_clock.set(start + at);
            m_layer.advance();
            EXPECT_EQ(m_layer.getCurrentFrame(), want) << "at " << at << " ms";
        }
    }

    CManualClock m_clock{5000};
    CAnimationLayer m_layer{nullptr};
    std::shared_ptr<CLayer> m_a = frame(3);
    std::shared_ptr<CLayer> m_b = frame(5);
};

TEST_F(AnimationLayerTest, EndlessLoop)
{
    makeAB(-1);
    // A frame's start time belongs to that frame: 99 is still A, 100 is B. With runs of 200 ms,
    // 599 is 199 ms into the third run, and 600 opens the fourth.
    expectFrames({{0, m_a}, {99, m_a}, {100, m_b}, {199, m_b}, {200, m_a}, {300, m_b}, {400, m_a}, {401, m_a},
                  {599, m_b}, {600, m_a}});
}

TEST_F(AnimationLayerTest, LoopCounts)
{
    struct Case {
        int loopCount;
        std::vector<std::pair<uint32_t, bool>> bAt;  // time, B shown
    };
    // The count is the number of repeats after the first run. With 2, runs start at 0, 200 and
    // 400; at 600 no repeat is left and B, the last frame, stays.
    const Case cases[] = {
        {0, {{0, false}, {100, true}, {200, true}, {5000, true}}},
        {2, {{0, false}, {100, true}, {200, false}, {300, true}, {400, false}, {500, true}, {600, true}, {9000, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopCount);
        makeAB(c.loopCount);
        std::vector<std::pair<uint32_t, std::shared_ptr<CLayer>>> table;
        for (const auto& [at, b] : c.bAt)
            table.push_back({at, b ? m_b : m_a});
        expectFrames(table);
        EXPECT_EQ(m_layer.getLoopCount(), 0);
    }
}

TEST_F(AnimationLayerTest, LatePassKeepsTheRunGrid)
{
    makeAB(-1);
    // At 450 two whole runs are over, so the start moves to 400, not 450. That is why B is due at
    // 500; a start at 450 would still show A.
    expectFrames({{0, m_a}, {450, m_a}, {499, m_a}, {500, m_b}});
    EXPECT_EQ(m_layer.getStartTime(), 5000u + 400u);
}

TEST_F(AnimationLayerTest, WithoutEndMarkPlaysOnce)
{
    m_layer.setFrames(m_a);
    m_layer.addFrame(m_b, 100);
    expectFrames({{0, m_a}, {100, m_b}, {100000, m_b}});
}

// A stall of weeks over runs of 2 ms: millions of runs pass in one step, and
// the frame is the one the run grid gives.
TEST_F(AnimationLayerTest, LongStallSkipsRunsAtOnce)
{
    struct Case {
        int loopCount;
        uint32_t stall;
        bool bShown;
        int loopsLeft;
    };
    // Even stalls end on A and odd ones on B, unless the loops run out, as with 5. The third case
    // uses up 0x7FFFFFF1 / 2 = 0x3FFFFFF8 loops. The clock runs on between cases and wraps past 32
    // bits in the second, so elapsed time must survive the wrap.
    const Case cases[] = {
        {-1, 0x7FFFFFF0u, false, -1},
        {-1, 0x7FFFFFF1u, true, -1},
        {2000000000, 0x7FFFFFF1u, true, 2000000000 - 0x3FFFFFF8},
        {5, 0x7FFFFFF0u, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stall);
        m_layer.setFrames(m_a);
        m_layer.addFrame(m_b, 1);
        m_layer.addFrame(nullptr, 2);
        m_layer.setLoopCount(c.loopCount);
        const auto begin = std::chrono::steady_clock::now();
        expectFrames({{0, m_a}, {c.stall, c.bShown ? m_b : m_a}});
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
        EXPECT_EQ(m_layer.getLoopCount(), c.loopsLeft);
    }
}

TEST_F(AnimationLayerTest, FramesAndNextFrame)
{
    makeAB(-1);
    // Time 0 is taken by A, and the first frame added there stays. The end mark counts as an
    // entry, hence a size of 3.
    m_layer.addFrame(frame(9), 0);
    EXPECT_EQ(m_layer.getFrames().at(0), m_a);
    EXPECT_EQ(m_layer.getFrames().size(), 3u);
    EXPECT_TRUE(m_layer.hasNextFrame());
    expectFrames({{0, m_a}, {150, m_b}});
    // B is on show and just the end mark follows, which is no next frame even in an endless loop.
    EXPECT_FALSE(m_layer.hasNextFrame());
    // The width is that of A, although B, 5 wide, is on show.
    EXPECT_EQ(m_layer.getWidth(), 3.0f);
    EXPECT_EQ(m_layer.getHeight(), 2.0f);
    m_layer.setLoopCount(7);
    m_layer.setFrames(m_b);
    EXPECT_EQ(m_layer.getLoopCount(), -1);
    EXPECT_EQ(m_layer.getStartTime(), 0u);
    EXPECT_EQ(m_layer.getFrames().size(), 1u);
    EXPECT_NE(m_layer.getChangeFlags() & IDisplayObject::CHANGE_CONTENT, 0);
    // A pending content change means no advance: the run has not started.
    EXPECT_EQ(m_layer.getStartTime(), 0u);
}

TEST_F(AnimationLayerTest, WithoutFrames)
{
    CAnimationLayer empty(nullptr);
    empty.setLeft(7);
    empty.setTop(9);
    EXPECT_EQ(empty.getWidth(), 0.0f);
    EXPECT_EQ(empty.getHeight(), 0.0f);
    EXPECT_EQ(empty.getRight(), 7.0f);
    EXPECT_EQ(empty.getBottom(), 9.0f);
    empty.advance();
    EXPECT_EQ(empty.getCurrentFrame(), nullptr);
    EXPECT_FALSE(empty.hasNextFrame());
}

TEST_F(AnimationLayerTest, CloneCopiesTheRun)
{
    makeAB(3);
    // One run has passed at 250, so the clone must take over 2 loops and the moved start time.
    expectFrames({{0, m_a}, {250, m_a}});
    m_layer.setLeft(4);
    auto copy = m_layer.clone(true);
    auto* animation = dynamic_cast<CAnimationLayer*>(copy.get());
    ASSERT_NE(animation, nullptr);
    // Compares shared pointers, so the copy holds the same frame layers, not clones of them.
    EXPECT_EQ(animation->getFrames(), m_layer.getFrames());
    EXPECT_EQ(animation->getStartTime(), m_layer.getStartTime());
    EXPECT_EQ(animation->getLoopCount(), 2);
    EXPECT_EQ(animation->getLeft(), 4.0f);
    auto bare = m_layer.clone(false);
    EXPECT_TRUE(dynamic_cast<CAnimationLayer&>(*bare).getFrames().empty());
}

} // namespace
} // namespace tolvane::test
