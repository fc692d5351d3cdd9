/*
 * Checks the input as it polls a fake desktop: keys, mouse, joystick and wheel. A test sets what
 * the system reports, calls update with the frame's time, then asks for states; nothing polled
 * changes between updates. The Desk fixture supplies the window, the focus and a cursor inside it,
 * since keys and clicks do not count without them. Times are passed in by hand, so repeat delays
 * and the clock's wrap are tested exactly.
 */
#include "FakeDesktop.h"
#include "platform/CWheelNotches.h"
#include "shell/CInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// A handle that differs from the desk's window, used to give the focus to another program.
WindowHandle const OTHER = reinterpret_cast<WindowHandle>(intptr_t(99));

// One letter per frame: u up, d went down, h held, R held past the repeat
// delay (pushed again), r went up.
char letter(CInput& input, int key)
{
    if (input.isDownEdge(key))
        return 'd';
    if (input.isUpEdge(key))
        return 'r';
    // Both edges are ruled out by now, so a push here can only be the repeat of a held key.
    if (input.isPush(key))
        return 'R';
    return input.isDown(key) ? 'h' : 'u';
}

// The base is built first, so the fake system is already current when this constructor creates its
// window. createWindow answers false on success.
struct Desk : FakeDesktop {
    Desk()
    {
        EXPECT_FALSE(system.createWindow({"game", 0, 0, 800, 600, WS_OVERLAPPEDWINDOW, nullptr}, window));
        system.setFocus(window);
        system.setCursor(100, 100);
    }
    WindowHandle window = nullptr;
};

struct SequenceCase {
    const char* name;
    int key;            // the key asked of the input
    int systemKey;      // the key the system reports down
    std::string pattern; // per frame: 1 the system key is down
    uint32_t start;     // time of the first frame
    uint32_t step;      // ms between frames
    std::string expected;
};

class KeySequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(KeySequence, AdvancesOneStateAFrame)
{
    const SequenceCase& c = GetParam();
    Desk desk;
    CInput input(desk.window);
    std::string seen;
    for (size_t frame = 0; frame < c.pattern.size(); ++frame) {
        // Set before update, because update is where the system's keys are read. A pattern
        // character thus shows in the same frame's letter.
        desk.system.setKeyDown(c.systemKey, c.pattern[frame] == '1');
        input.update(c.start + static_cast<uint32_t>(frame) * c.step);
        seen += letter(input, c.key);
    }
    EXPECT_EQ(seen, c.expected);
}

std::string repeat(char c, int n)
{
    return std::string(static_cast<size_t>(n), c);
}

// The repeat starts when the time held is more than 500 ms, counted from the frame of the press.
// At 16 ms a frame, frame 31 is at 496 and still "h", frame 32 is at 512 and the first "R". With
// steps of 250, frame 2 is at exactly 500 and does not push, frame 3 at 750 does. In the wrap case
// the time passes 0 at frame 16, and the delay must still come out the same.
INSTANTIATE_TEST_SUITE_P(
    Shell, KeySequence,
    ::testing::Values(
        SequenceCase{"tap", 13, 13, "0100", 1000, 16, "udru"},
        SequenceCase{"hold", 32, 32, "11110", 1000, 16, "dhhhr"},
        // 32 frames of 16 ms pass the 500 ms delay: every later frame pushes.
        SequenceCase{"repeat", 65, 65, repeat('1', 40) + "00", 1000, 16, "d" + repeat('h', 31) + repeat('R', 8) + "ru"},
        SequenceCase{"repeat across the clock's wrap", 65, 65, repeat('1', 40), 0xFFFFFF00u, 16,
                     "d" + repeat('h', 31) + repeat('R', 8)},
        SequenceCase{"exactly the delay is not past it", 65, 65, "1111", 1000, 250, "dhhR"},
        SequenceCase{"left button", 1, 1, "110", 1000, 16, "dhr"},
        SequenceCase{"wheel keys are never polled", 136, 136, "11", 1000, 16, "uu"}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so spaces and
        // apostrophes are replaced. The cast is needed because isalnum is undefined for negative
        // values.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(Polling, SwappedButtonsAreUndone)
{
    Desk desk;
    desk.system.setButtonsSwapped(true);
    CInput input(desk.window);
    desk.system.setKeyDown(2, true); // the physical left button, reported as right
    input.update(1000);
    EXPECT_TRUE(input.isDown(1));
    EXPECT_FALSE(input.isDown(2));
}

// The button stays down throughout. The click is ignored while the cursor is outside and counts
// once the cursor is back over the client area.
TEST(Polling, AClickOutsideTheClientIsNotSeen)
{
    Desk desk;
    CInput input(desk.window);
    desk.system.setKeyDown(1, true);
    desk.system.setCursor(2000, 100);
    input.update(1000);
    EXPECT_FALSE(input.isMouseInClient());
    EXPECT_FALSE(input.isDown(1));
    desk.system.setCursor(100, 100);
    input.update(1016);
    EXPECT_TRUE(input.isMouseInClient());
    EXPECT_TRUE(input.isDown(1));
}

TEST(Polling, CursorIsReadOncePerFrame)
{
    Desk desk;
    CInput input(desk.window);
    input.update(1000);
    // Later checks are relative to this first reading, so the test does not depend on where the
    // client area lies in the window.
    TPoint<int> first = input.getRawMousePoint();
    desk.system.setCursor(150, 140);
    EXPECT_EQ(input.getRawMousePoint().getX(), first.getX()) << "still this frame's reading";
    input.update(1016);
    EXPECT_EQ(input.getRawMousePoint().getX(), first.getX() + 50);
    input.setScale(0.5f);
    input.setOffset(10, 0);
    input.update(1032);
    // The offset is taken off first and the scale applied after, as for points set by hand.
    EXPECT_FLOAT_EQ(input.getMousePoint().getX(), (static_cast<float>(first.getX() + 50) - 10) * 0.5f);
}

TEST(Polling, InTheBackgroundOnlyJoystickAndMouseButtonsCount)
{
    Desk desk;
    CInput input(desk.window);
    JoystickState stick;
    stick.buttons[0] = 0x80;
    desk.system.setJoystick(stick);
    desk.system.setKeyDown(13, true);
    desk.system.setKeyDown(1, true);
    desk.system.setFocus(OTHER);
    // Losing the focus withholds the answers, but update still runs the states on. That is why
    // Enter, pressed in the background, is held and not newly pressed when the focus returns
    // below.
    input.update(1000);
    EXPECT_FALSE(input.isDown(13));
    EXPECT_FALSE(input.isDown(256));
    EXPECT_FALSE(input.isDown(1));

    // An input that counts keys while another program has the focus.
    struct Capturing : CInput {
        using CInput::CInput;
        // Counting as active without the focus opens up the joystick and the mouse buttons, but
        // not the keyboard.
        bool isActive() override { return true; }
    } capturing(desk.window);
    capturing.update(1000);
    EXPECT_FALSE(capturing.isDown(13)) << "what the player types elsewhere stays unread";
    EXPECT_TRUE(capturing.isDown(256));
    EXPECT_TRUE(capturing.isDown(1));

    desk.system.setFocus(desk.window);
    input.update(1016);
    EXPECT_TRUE(input.isDown(13)) << "the state went on advancing in the background";
    EXPECT_FALSE(input.isDownEdge(13));
}

struct JoystickCase {
    const char* name;
    std::function<void(JoystickState&)> set;
    std::vector<int> down;
};

class Joystick : public ::testing::TestWithParam<JoystickCase> {};

TEST_P(Joystick, ControlsMapToKeys)
{
    Desk desk;
    CInput input(desk.window);
    // A default state must read as centred. Hat value 0 means up, as the hat_up case shows, so the
    // default hats cannot be 0.
    JoystickState stick;
    GetParam().set(stick);
    desk.system.setJoystick(stick);
    input.update(1000);
    std::vector<int> down;
    // The whole joystick range is collected, so a case also fails when a control sets a key it
    // should not.
    for (int key = 256; key < 320; ++key) {
        if (input.isDown(key))
            down.push_back(key);
    }
    EXPECT_EQ(down, GetParam().down);
}

// Buttons are 256 plus their number and count as down when the top bit is set: 0x80 does, 0x7F
// does not. Axis n gives 288 + 2n for negative and one more for positive, from 500 on: axis 1 at
// 500 gives 291. Hat n starts at 304 + 4n in the order left, up, right, down, with angles in
// hundredths of a degree: hat 2 at 18000 gives 304 + 8 + 3 = 315. A diagonal sets one key, 4500
// the right one and 31500 the upper one.
INSTANTIATE_TEST_SUITE_P(
    Shell, Joystick,
    ::testing::Values(
        JoystickCase{"centred", [](JoystickState&) {}, {}},
        JoystickCase{"x_left", [](JoystickState& s) { s.axes[0] = -700; }, {288}},
        JoystickCase{"x_not_far_enough", [](JoystickState& s) { s.axes[0] = -400; }, {}},
        JoystickCase{"y_down_at_threshold", [](JoystickState& s) { s.axes[1] = 500; }, {291}},
        JoystickCase{"rx_ry_rz", [](JoystickState& s) { s.axes[3] = 1000; s.axes[4] = -1000; s.axes[5] = 600; },
                     {295, 296, 299}},
        JoystickCase{"sliders", [](JoystickState& s) { s.axes[6] = -600; s.axes[7] = 900; }, {300, 303}},
        JoystickCase{"buttons", [](JoystickState& s) { s.buttons[0] = 0x80; s.buttons[31] = 0xFF; s.buttons[2] = 0x7F; },
                     {256, 287}},
        JoystickCase{"hat_up_right", [](JoystickState& s) { s.hats[0] = 4500; }, {306}},
        JoystickCase{"hat_up", [](JoystickState& s) { s.hats[1] = 0; }, {309}},
        JoystickCase{"hat_up_left_is_up", [](JoystickState& s) { s.hats[0] = 31500; }, {305}},
        JoystickCase{"hat_left", [](JoystickState& s) { s.hats[3] = 27000; }, {316}},
        JoystickCase{"hat_down", [](JoystickState& s) { s.hats[2] = 18000; }, {315}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Polling, JoystickHoldsAndReleasesLikeKeys)
{
    Desk desk;
    CInput input(desk.window);
    JoystickState stick;
    stick.axes[0] = -900;
    desk.system.setJoystick(stick);
    input.update(1000);
    EXPECT_TRUE(input.isDownEdge(288));
    input.update(1016);
    EXPECT_TRUE(input.isDown(288));
    EXPECT_FALSE(input.isDownEdge(288));
    desk.system.setJoystick(JoystickState());
    input.update(1032);
    EXPECT_TRUE(input.isUpEdge(288));
    // No state at all stands for a failed read, unlike the centred stick before it. The keys do
    // not advance, so the release edge from the last good read is still showing.
    desk.system.setJoystick(std::nullopt);
    input.update(1048);
    EXPECT_TRUE(input.isUpEdge(288)) << "a failed read keeps the states";
}

// The system reports Enter as up in all 40 frames, yet the injected press holds. The last frame is
// 624 ms after the press, past the delay that makes a polled key repeat.
TEST(Polling, InjectedKeysAreNotPolledOver)
{
    Desk desk;
    CInput input(desk.window);
    input.setKeyState(13, true);
    std::string seen;
    for (int frame = 0; frame < 40; ++frame) {
        input.update(1000 + static_cast<uint32_t>(frame) * 16);
        seen += letter(input, 13);
    }
    EXPECT_EQ(seen, "d" + repeat('h', 39)) << "an injected hold never repeats";
}

TEST(Polling, TouchKeepsTheMouseAwayUntilTheRealMouseMoves)
{
    Desk desk;
    CInput input(desk.window);
    input.setReleaseDecideKeys({138});
    input.setTouching(true);
    input.setKeyState(138, true);
    input.setMousePoint(TPoint<int>(50, 60));
    input.update(1000);
    EXPECT_EQ(input.getRawMousePoint().getX(), 50) << "the touch point, not the cursor";
    // The release is queued first and the touch ended after it, so the point remains until these
    // events have played out in the frames below.
    input.setKeyState(138, false);
    input.setTouching(false);
    for (uint32_t t = 1016; t < 1100; t += 16)
        input.update(t);
    EXPECT_EQ(input.getMousePoint().getX(), -1.0f) << "the cursor has not moved since the touch";
    // The cursor has stood at 100,100 since the fixture was built. Only a change of position hands
    // the point back to the mouse, so a resting mouse does not hover over something after a touch.
    desk.system.setCursor(130, 130);
    input.update(1200);
    input.update(1216);
    EXPECT_NE(input.getMousePoint().getX(), -1.0f);
}

TEST(Polling, SetCursorPosMapsTheGamePointToTheClient)
{
    Desk desk;
    CInput input(desk.window);
    input.setScale(2.0f);
    input.setOffset(10, 20);
    // Building the desk and the input may already have made calls; clearing them leaves the warp
    // as the one call to check.
    desk.system.clearCalls();
    // The reverse of reading the mouse: divide by the scale, then add the offset. 101 / 2 + 10 =
    // 60.5 and 41 / 2 + 20 = 40.5 arrive as 60 and 40.
    input.setCursorPos(101, 41);
    ASSERT_EQ(desk.system.calls().size(), 1u);
    EXPECT_EQ(desk.system.calls()[0], "warp 1 60,40");
}

TEST(Wheel, HighResolutionMovementBecomesWholeNotches)
{
    struct Case {
        std::vector<float> moves;
        std::vector<int> notches;
    };
    // Parts of a notch add up until a whole one is reached, and the rest is kept: 2.5 gives 2 and
    // leaves 0.5, which the next 0.5 completes. In the turning case 0.7 is dropped at the first
    // -0.5, so the second reaches -1; had it been kept, the sum would be -0.3 and no notch would
    // come.
    const Case cases[] = {
        {{1.0f}, {1}},
        {{-1.0f, -1.0f}, {-1, -1}},
        {{0.5f, 0.5f}, {0, 1}},
        {{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {{0.7f, -0.5f, -0.5f}, {0, 0, -1}}, // turning back drops the other way's part
        {{2.5f, 0.5f}, {2, 1}},
        {{0.0f}, {0}},
    };
    for (const Case& c : cases) {
        CWheelNotches wheel;
        std::vector<int> got;
        for (float m : c.moves)
            got.push_back(wheel.add(m));
        EXPECT_EQ(got, c.notches) << "first move " << c.moves[0];
    }
}

TEST(Wheel, ANotchIsReadOnceAndOnlyWhileActive)
{
    Desk desk;
    CInput input(desk.window);
    input.setWheel(false);
    EXPECT_TRUE(input.isDown(CInputBase::KEY_WHEEL_DOWN));
    EXPECT_FALSE(input.isDown(CInputBase::KEY_WHEEL_DOWN));
    input.setWheel(true);
    // Asking for a release does not use up the notch, so the press question after it still finds
    // it.
    EXPECT_TRUE(input.isUpEdge(CInputBase::KEY_WHEEL_UP) == false);
    EXPECT_TRUE(input.isDownEdge(CInputBase::KEY_WHEEL_UP));
    input.setWheel(true);
    desk.system.setFocus(OTHER);
    // A question asked in the background answers false without taking the notch, which leaves it
    // for the first question after the focus returns.
    EXPECT_FALSE(input.isPush(CInputBase::KEY_WHEEL_UP));
    desk.system.setFocus(desk.window);
    EXPECT_TRUE(input.isPush(CInputBase::KEY_WHEEL_UP)) << "kept while the game was in the background";
}

} // namespace
