/*
 * Plays scripted pointer and button input, frame by frame, against a small layer and compares the
 * events it fires. The fixture keeps one input object, a clock and the button state. run() feeds a
 * step to the input first and updates the layer after it, because the events come out of that
 * update. The handlers append names to a shared list, which run() joins into one text. Two further
 * tests build a tree of layers and check the order in which children see the pointer and how
 * dragging is suspended.
 */
#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/CTolvaneLayer.h"
#include "shell/CInputBase.h"

#include "MemoryRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::test {
namespace {

// One frame of scripted input: where the pointer is and the left button.
struct Step {
    // Same coordinates as the layer's left and top, so 22,32 is pixel 2,2 of the image.
    int x, y;
    bool down;
};

// SetUp() replaces the layer but not the input, the clock or the button state, which carry on when
// a test calls it again.
class LayerEvents : public testing::Test {
protected:
    void SetUp() override
    {
        renderer = std::make_shared<MemoryRenderer>();
        layer = std::make_shared<CLayer>(renderer);
        // 10 x 10 at (20, 30); the right half is transparent.
        auto image = CSurface::create();
        image->allocate(10, 10, ISurface::FORMAT_ARGB32, 0);
        image->lock();
        for (int y = 0; y < 10; ++y) {
            // The cast fits the 32-bit format allocated above. Alpha is the top byte: 255 in the
            // left half, 127 in the right.
            auto* row = reinterpret_cast<uint32_t*>(image->getRow(y));
            for (int x = 0; x < 10; ++x)
                row[x] = x < 5 ? 0xFF808080u : 0x7F808080u;
        }
        layer->setSurface(image);
        layer->setLeft(20);
        layer->setTop(30);
        for (int type = 0; type < ILayer::EVENT_COUNT; ++type) {
            layer->setEventHandler(ILayer::EVENT_TYPE(type), [this, type] {
                // Indexed by the event type, so the order here must follow the ILayer::EVENT_TYPE
                // values.
                static const char* names[] = {"click", "rollover", "rollout", "dragin", "drag", "dragout"};
                fired.push_back(names[type]);
            });
        }
    }

    // Runs the steps; returns the events fired, frame by frame, as
    // "event event|event|".
    std::string run(const std::vector<Step>& steps)
    {
        std::string log;
        for (const Step& step : steps) {
            // Cleared per frame, so an event is logged under the frame that fired it.
            fired.clear();
            input.setMousePoint(TPoint<int>(step.x, step.y));
            // The input is told of changes, not of held frames. m_down outlives the call, so a
            // drag begun in one run() goes on in the next.
            if (step.down != m_down)
                input.setKeyState(1, step.down);
            m_down = step.down;
            input.update(now += 16);
            layer->update(CMatrix2D(), 1.0f);
            layer->commitChanges();
            for (size_t i = 0; i < fired.size(); ++i)
                log += (i ? " " : "") + fired[i];
            // A silent frame still writes its bar: "||" is two frames without events.
            log += "|";
        }
        return log;
    }

    CInputBase input;
    uint32_t now = 0;
    std::shared_ptr<MemoryRenderer> renderer;
    std::shared_ptr<CLayer> layer;
    std::vector<std::string> fired;
    bool m_down = false;
};

TEST_F(LayerEvents, HitTestTable)
{
    // A pixel hits when its alpha reaches the threshold: at x 27 it is 127, which passes 127 and
    // fails 128. The right and bottom edges lie outside, so 29,39 hits and 30,35 misses.
    struct Row {
        int x, y, threshold;
        // Left, top, width and height in image pixels. With {6, 6, 4, 4} the point 20,30 shows
        // pixel 6,6, and 24,34 is just past the clip.
        TRect<float> clip;
        bool hit;
    } rows[] = {
        {20, 30, 0, {}, true},          {29, 39, 0, {}, true},         {30, 35, 0, {}, false},
        {19, 35, 0, {}, false},         {25, 40, 0, {}, false},        {27, 35, 128, {}, false},
        {27, 35, 127, {}, true},        {22, 35, 128, {}, true},       {22, 35, 255, {}, true},
        // Clipped to its right 4 x 4: what lies beyond the clip misses.
        {20, 30, 0, {6, 6, 4, 4}, true}, {24, 34, 0, {6, 6, 4, 4}, false},
    };
    for (const Row& row : rows) {
        layer->setClickableThreshold(row.threshold);
        layer->setClipRect(row.clip);
        layer->update(CMatrix2D(), 1.0f);
        input.setMousePoint(TPoint<int>(row.x, row.y));
        EXPECT_EQ(layer->hitTest(), row.hit) << row.x << "," << row.y << " threshold " << row.threshold;
    }
    layer->setSurface(nullptr);
    EXPECT_FALSE(layer->hitTest());
}

// A click comes with the press, not the release, and holding the button does not repeat it.
TEST_F(LayerEvents, PointerEventTable)
{
    // In the last row the press at 23,33 grabs the layer 3,3 from its corner. At 30,40 it is still
    // tested at 20,30 and missed, then moves to 27,37. The release puts it at 37,47, so the next
    // frame rolls over it again.
    struct Row {
        const char* what;
        bool draggable;
        std::vector<Step> steps;
        const char* events;
    } rows[] = {
        {"rollover, click, rollout", false,
         {{0, 0, false}, {22, 32, false}, {22, 32, true}, {22, 32, true}, {22, 32, false}, {0, 0, false}},
         "|rollover|click|||rollout|"},
        {"a press outside clicks nothing", false, {{0, 0, true}, {0, 0, false}}, "||"},
        {"a draggable layer never clicks", true, {{22, 32, false}, {22, 32, true}, {22, 32, false}},
         "rollover|dragin|dragout|"},
        {"drag, then release", true,
         {{22, 32, true}, {22, 32, false}, {23, 33, true}, {30, 40, true}, {40, 50, false}, {40, 50, false}},
         // The hit test sees the layer where the last frame left it.
         "rollover dragin|dragout|dragin|rollout drag|dragout|rollover|"},
    };
    for (const Row& row : rows) {
        SetUp();
        // The input survives SetUp(), so a button left down must be released first, or the next
        // press would be no change.
        if (m_down)
            run({{0, 0, false}});
        layer->setDraggable(row.draggable);
        EXPECT_EQ(run(row.steps), row.events) << row.what;
    }
}

TEST_F(LayerEvents, DraggingMovesTheLayerWithinItsArea)
{
    layer->setDraggable(true);
    // The press grabs the layer 2,2 from its corner, so the pointer at 122,32 puts left at 120.
    run({{22, 32, true}, {122, 32, true}});
    EXPECT_EQ(layer->getLeft(), 120);
    EXPECT_EQ(layer->getTop(), 30);
    // The area bounds the top left corner, not the whole layer: 498 is held at 100.
    layer->setDragArea(TRect<float>::fromEdges(0, 0, 100, 50));
    run({{500, 500, true}});
    EXPECT_EQ(layer->getLeft(), 100);
    EXPECT_EQ(layer->getTop(), 50);
    run({{-500, -500, true}});
    EXPECT_EQ(layer->getLeft(), 0);
    EXPECT_EQ(layer->getTop(), 0);
    // The release moves the layer one last time, then the drag ends.
    EXPECT_EQ(run({{52, 32, false}}), "dragout|");
    EXPECT_EQ(layer->getLeft(), 50);
    EXPECT_EQ(layer->getTop(), 30);
    EXPECT_EQ(run({{500, 500, false}}), "|");
    EXPECT_EQ(layer->getLeft(), 50) << "no drag runs after the release";
}

TEST_F(LayerEvents, DisabledFunctionsLeaveThePointerStateAlone)
{
    // Removes the fixture's handlers, so events without a handler are covered along with the
    // disabled click.
    for (int type = 0; type < ILayer::EVENT_COUNT; ++type)
        layer->setEventHandler(ILayer::EVENT_TYPE(type), nullptr);
    layer->setEventHandler(ILayer::EVENT_CLICK, [this] { fired.push_back("click"); });
    layer->setEventEnabled(ILayer::EVENT_CLICK, false);
    EXPECT_EQ(run({{22, 32, true}, {22, 32, false}}), "||");
    // Rollover fires on the first frame over the layer once enabled, so
    // the disabled frames did not record the pointer as over it.
    layer->setEventHandler(ILayer::EVENT_ROLLOVER, [this] { fired.push_back("rollover"); });
    EXPECT_EQ(run({{22, 32, false}}), "rollover|");
}

TEST_F(LayerEvents, TopChildSeesThePointerFirst)
{
    auto root = std::make_shared<CTolvaneLayer>(renderer, nullptr);
    std::vector<std::string> order;
    // Numbers order by value, which makes 10 the top child; as text it would sit between 1 and 2.
    for (const char* name : {"1", "2", "10"}) {
        auto child = std::make_shared<CLayer>(renderer);
        child->setSurface(layer->getSurface());
        child->setEventHandler(ILayer::EVENT_ROLLOVER, [&order, name] { order.push_back(name); });
        root->setChild(name, std::make_shared<CTolvaneLayer>(renderer, nullptr, child));
    }
    // Children are added on the back side, so they must be flipped to the front before the update.
    root->flip();
    input.setMousePoint(TPoint<int>(1, 1));
    input.update(now += 16);
    root->update(CMatrix2D(), 1.0f);
    // The top child comes first but does not keep the pointer from those below it.
    EXPECT_EQ(order, (std::vector<std::string>{"10", "2", "1"}));
}

TEST_F(LayerEvents, SuspendedDraggingComesBackOnlyWhereItWas)
{
    auto root = std::make_shared<CTolvaneLayer>(renderer, nullptr);
    auto draggable = std::make_shared<CTolvaneLayer>(renderer, nullptr, std::make_shared<CLayer>(renderer));
    auto fixed = std::make_shared<CTolvaneLayer>(renderer, nullptr, std::make_shared<CLayer>(renderer));
    draggable->setDraggable(true);
    // The dotted name places the node under a group "a", so the suspension has to reach below the
    // direct children.
    root->setChild("a.d", draggable);
    root->setChild("f", fixed);
    root->setDragSuspended(true);
    // Suspending again must not record the suspended state as the one to restore, and a single
    // false ends it.
    root->setDragSuspended(true);
    EXPECT_FALSE(draggable->getDraggable());
    root->setDragSuspended(false);
    EXPECT_TRUE(draggable->getDraggable());
    EXPECT_FALSE(fixed->getDraggable());
}

} // namespace
} // namespace tolvane::test
