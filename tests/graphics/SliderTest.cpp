/*
 * Drives a CUISlider through whole frames and checks where its knob lands and which values its
 * callback receives. The fixture builds a property map, frame() hands pointer and button to the
 * input object before the slider updates, and the map's onslide handler appends each reported
 * value to a vector that the tests compare. Names such as "200x10" set the sizes of track and
 * knob, so expected positions follow from the names. Input, clock, button state and value list
 * belong to the fixture, so a test that builds several sliders must release the button and clear
 * the list between them.
 */
#include "graphics/CUISlider.h"
#include "graphics/ILayer.h"
#include "shell/CInputBase.h"

#include "MemoryRenderer.h"
#include "SizeImages.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvane::test {
namespace {

class Slider : public testing::Test {
protected:
    // The track starts at 100 on the sliding axis and at 0 on the other, so a position that
    // ignores the track's own offset shows up as wrong by 100.
    CUISlider::Properties properties(bool vertical, const char* track, const char* knob, int min, int max, int now)
    {
        CUISlider::Properties map{
            {"x", 100.0f},
            {"y", 0.0f},
            {"background_path", std::string(track)},
            {"controller_path", std::string(knob)},
            {"var_min", min},
            {"var_max", max},
            {"var_now", now},
            {"onslide", CUISlider::SlideHandler([this](int v) { values.push_back(v); })},
        };
        // The presence of the key picks the orientation, not its value: 0 is enough here, and
        // RefusedMaps shows that a map without it is refused.
        map[vertical ? "height" : "width"] = 0;
        if (vertical) {
            map["x"] = 0.0f;
            map["y"] = 100.0f;
        }
        return map;
    }

    // One frame with the pointer at (x, y) and the left button as given.
    void frame(CUISlider& slider, int x, int y, bool down)
    {
        input.setMousePoint(TPoint<int>(x, y));
        // The button is sent on a change only, so holding it over two frames is one press followed
        // by a move, not two presses.
        if (down != m_down)
            input.setKeyState(1, down);
        m_down = down;
        // The input has to update first, or the slider would still work with the pointer and
        // button of the frame before.
        input.update(now += 16);
        slider.update(CMatrix2D(), 1.0f);
        slider.commitChanges();
    }

    CInputBase input;
    uint32_t now = 0;
    bool m_down = false;
    std::shared_ptr<MemoryRenderer> renderer = std::make_shared<MemoryRenderer>();
    std::vector<int> values;
};

TEST_F(Slider, RefusedMaps)
{
    // One slider takes all the maps in turn, so the last line also checks that earlier refusals do
    // not keep it from accepting a complete map. A true result means refused.
    CUISlider slider(renderer, sizeImageLoaders());
    auto full = properties(false, "200x10", "20x10", 0, 100, 50);
    auto noOrientation = full;
    noOrientation.erase("width");
    EXPECT_TRUE(slider.setProperties(noOrientation));
    for (const char* key :
         {"x", "y", "background_path", "controller_path", "var_min", "var_max", "var_now", "onslide"}) {
        auto missing = full;
        missing.erase(key);
        EXPECT_TRUE(slider.setProperties(missing)) << key;
    }
    auto badTrack = full;
    badTrack["background_path"] = std::string("missing");
    EXPECT_TRUE(slider.setProperties(badTrack));
    auto badKnob = full;
    badKnob["controller_path"] = std::string("missing");
    EXPECT_TRUE(slider.setProperties(badKnob));
    EXPECT_FALSE(slider.setProperties(full));
}

TEST_F(Slider, KnobPlacementTable)
{
    // Track length is track size less knob size, and the knob stands at 100 + length x (now - min)
    // / (max - min). For 60 in 10 to 110 that is 100 + 180 x 50 / 100 = 190. An empty range has no
    // such quotient and puts the knob at the start.
    struct Row {
        const char* what;
        bool vertical;
        const char* track;
        const char* knob;
        int min, max, now;
        float trackLength, knobLeft, knobTop;
    } rows[] = {
        {"middle", false, "200x10", "20x10", 0, 100, 50, 180, 190, 0},
        {"start", false, "200x10", "20x10", 0, 100, 0, 180, 100, 0},
        {"end", false, "200x10", "20x10", 0, 100, 100, 180, 280, 0},
        {"offset range", false, "200x10", "20x10", 10, 110, 60, 180, 190, 0},
        {"vertical", true, "10x200", "10x20", 0, 100, 50, 180, 0, 190},
        {"empty range", false, "200x10", "20x10", 5, 5, 5, 180, 100, 0},
        {"knob as large as the track", false, "200x10", "200x10", 0, 100, 50, 0, 100, 0},
    };
    for (const Row& row : rows) {
        CUISlider slider(renderer, sizeImageLoaders());
        ASSERT_FALSE(slider.setProperties(properties(row.vertical, row.track, row.knob, row.min, row.max, row.now)))
            << row.what;
        EXPECT_EQ(slider.isVertical(), row.vertical) << row.what;
        EXPECT_EQ(slider.getTrackLength(), row.trackLength) << row.what;
        EXPECT_EQ(slider.getControllerLayer()->getLeft(), row.knobLeft) << row.what;
        EXPECT_EQ(slider.getControllerLayer()->getTop(), row.knobTop) << row.what;
    }
}

TEST_F(Slider, DragTable)
{
    struct Move {
        int x, y;
        bool down;
    };
    // The knob follows the pointer freely and does not snap to the value: at 190.5 it is 90.5 /
    // 180 = 50.3 percent along, which is reported as 50. Beyond the ends it stops at 100 or 280.
    // Each pointer move during a drag reports, even if the value stays the same, which is why the
    // empty track gives 0 twice.
    struct Row {
        const char* what;
        int min, max;
        const char* knob;
        std::vector<Move> moves;
        std::vector<int> values;
        float knobLeft;
    } rows[] = {
        {"far right", 0, 100, "20x10", {{150, 5, true}, {500, 5, true}}, {100}, 280},
        {"far left", 0, 100, "20x10", {{150, 5, true}, {0, 5, true}}, {0}, 100},
        {"far left of an offset range", 10, 110, "20x10", {{150, 5, true}, {0, 5, true}}, {10}, 100},
        {"the middle", 0, 100, "20x10", {{150, 5, true}, {200, 5, true}}, {50}, 190.5f},
        {"no report without a move", 0, 100, "20x10", {{150, 5, true}, {200, 5, true}, {200, 5, true}}, {50}, 190.5f},
        {"follows outside the track", 0, 100, "20x10", {{150, 5, true}, {200, 90, true}}, {50}, 190.5f},
        {"a press beside the track", 0, 100, "20x10", {{150, 20, true}, {200, 5, true}}, {}, 190},
        {"a release ends the drag", 0, 100, "20x10", {{150, 5, true}, {150, 5, false}, {200, 5, true}}, {}, 190},
        {"empty range", 7, 7, "20x10", {{150, 5, true}, {500, 5, true}}, {7}, 280},
        {"empty track", 0, 100, "200x10", {{250, 5, true}, {500, 5, true}, {0, 5, true}}, {0, 0}, 100},
    };
    for (const Row& row : rows) {
        CUISlider slider(renderer, sizeImageLoaders());
        values.clear();
        ASSERT_FALSE(slider.setProperties(properties(false, "200x10", row.knob, row.min, row.max, (row.min + row.max) / 2)));
        float start = slider.getControllerLayer()->getLeft();
        for (const Move& move : row.moves)
            frame(slider, move.x, move.y, move.down);
        // The release ends the drag without a further report or knob move, although the pointer
        // jumps to (0, 0). It also leaves the button up for the next row's slider.
        frame(slider, 0, 0, false);
        EXPECT_EQ(values, row.values) << row.what;
        // Rows that expect no value ignore their knobLeft: the knob must still be where
        // setProperties() put it.
        EXPECT_EQ(slider.getControllerLayer()->getLeft(), row.values.empty() ? start : row.knobLeft) << row.what;
        EXPECT_FALSE(slider.isDragging()) << row.what;
    }
}

TEST_F(Slider, VerticalDragFollowsY)
{
    CUISlider slider(renderer, sizeImageLoaders());
    ASSERT_FALSE(slider.setProperties(properties(true, "10x200", "10x20", 0, 100, 0)));
    // The track covers y 100 to 300, so the press at 150 grabs it. The move to 1000 stops at 100 +
    // (200 - 20) = 280.
    frame(slider, 5, 150, true);
    frame(slider, 5, 1000, true);
    EXPECT_EQ(values, std::vector<int>{100});
    EXPECT_EQ(slider.getControllerLayer()->getTop(), 280);
    EXPECT_EQ(slider.getControllerLayer()->getLeft(), 0);
}

// The stage's power saving asks the widget whether anything changed: a
// moved knob is a change until the knob is drawn.
TEST_F(Slider, ADraggedKnobIsAChangeUntilItIsDrawn)
{
    CUISlider slider(renderer, sizeImageLoaders());
    ASSERT_FALSE(slider.setProperties(properties(false, "200x10", "20x10", 0, 100, 50)));
    // Both steps are needed to clear the flags. frame() commits too, but without a draw the change
    // of a moved knob survives that.
    auto drawn = [&] {
        slider.draw(CMatrix2D(), 1.0f);
        slider.commitChanges();
    };
    EXPECT_NE(slider.getChangeFlags(), 0) << "new images";
    drawn();
    EXPECT_EQ(slider.getChangeFlags(), 0);
    frame(slider, 150, 5, true);
    EXPECT_EQ(slider.getChangeFlags(), 0) << "a press alone moves nothing";
    frame(slider, 200, 5, true);
    EXPECT_NE(slider.getChangeFlags() & IDisplayObject::CHANGE_MATRIX, 0);
    drawn();
    EXPECT_EQ(slider.getChangeFlags(), 0);
    // Hidden before it was drawn again, the slider draws no knob: the
    // move it keeps is no change then.
    frame(slider, 250, 5, true);
    slider.setVisible(false);
    drawn();
    EXPECT_EQ(slider.getChangeFlags(), 0);
}

TEST_F(Slider, CloneSharesTheLayers)
{
    CUISlider slider(renderer, sizeImageLoaders());
    ASSERT_FALSE(slider.setProperties(properties(false, "200x10", "20x10", 0, 100, 50)));
    auto copy = slider.clone(true);
    auto* clone = dynamic_cast<CUISlider*>(copy.get());
    ASSERT_NE(clone, nullptr);
    // Both sliders hold the same knob layer, so dragging the clone moves the knob of the original
    // as well.
    EXPECT_EQ(clone->getControllerLayer(), slider.getControllerLayer());
    EXPECT_EQ(clone->getTrackLength(), 180);
    frame(*clone, 150, 5, true);
    frame(*clone, 500, 5, true);
    EXPECT_EQ(values, std::vector<int>{100}) << "the callback came along";
}

} // namespace
} // namespace tolvane::test
