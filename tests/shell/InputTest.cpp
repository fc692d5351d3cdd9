/*
 * Checks key states fed in by hand, with no window behind the input. Injected events wait in
 * CInput and update plays them back one state per frame, so a test injects, updates, then asks.
 * Key roles and touch find the input through the current-object pointer, which belongs to the
 * first CInput alive, so a test creates its input before it uses them. The last test checks how a
 * window passes a message along its listeners.
 */
#include "shell/CInput.h"
#include "shell/CKeyConfig.h"
#include "shell/CTolvaneTouch.h"
#include "shell/CWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

// One letter per frame: u up, d went down, h held, r went up.
std::string states(CInputBase& input, int key, int frames)
{
    std::string out;
    for (int frame = 0; frame < frames; ++frame) {
        input.update(1000 + frame * 16);
        // Edges are asked before isDown, since a key that just went down is also down and would
        // otherwise read as held.
        out += input.isDownEdge(key) ? 'd' : input.isUpEdge(key) ? 'r' : input.isDown(key) ? 'h' : 'u';
    }
    return out;
}

// A tap is a press and a release queued together. They must not cancel out within one frame: the
// press shows in the first, the release in the second, giving "dr".
TEST(Input, InjectedEventsPlayBackOneStatePerFrame)
{
    CInput input(nullptr);
    input.tapKey(13);
    EXPECT_EQ(states(input, 13, 4), "druu");

    input.setKeyState(65, true);
    EXPECT_EQ(states(input, 65, 3), "dhh");
    input.setKeyState(65, true);
    EXPECT_EQ(states(input, 65, 1), "h") << "a second press of a held key changes nothing";
    input.setKeyState(65, false);
    EXPECT_EQ(states(input, 65, 3), "ruu");

    // Set again before the last change has played back: the change plays
    // back once and the key settles, not stuck on an edge.
    input.setKeyState(66, true);
    input.setKeyState(66, true);
    EXPECT_EQ(states(input, 66, 3), "dhh");
    input.setKeyState(66, false);
    input.setKeyState(66, false);
    EXPECT_EQ(states(input, 66, 3), "ruu");

    input.tapKey(300);
    EXPECT_FALSE(input.isDown(300));
    // A key number below zero may be asked for and answers false.
    EXPECT_FALSE(input.isDecide(-1));
}

// Key 138 is listed, so its decision waits for the release in the second frame. Key 1 is not, and
// decides at once on the press.
TEST(Input, ReleaseDecideKeysDecideOnRelease)
{
    CInput input(nullptr);
    input.setReleaseDecideKeys({138});
    input.tapKey(138);
    input.tapKey(1);
    input.update(1);
    EXPECT_FALSE(input.isDecide(138));
    EXPECT_TRUE(input.isDecide(1));
    input.update(2);
    EXPECT_TRUE(input.isDecide(138));
    EXPECT_FALSE(input.isDecide(1));
}

// The notch needs no update to be seen. Asking takes it, so a second question in the same frame
// gets false.
TEST(Input, AWheelNotchIsConsumedByTheFirstQuestion)
{
    CInput input(nullptr);
    input.setWheel(true);
    EXPECT_TRUE(input.isPush(CInputBase::KEY_WHEEL_UP));
    EXPECT_FALSE(input.isPush(CInputBase::KEY_WHEEL_UP));
    EXPECT_FALSE(input.isDown(CInputBase::KEY_WHEEL_DOWN));
}

TEST(Input, FirstInputObjectIsTheCurrentOne)
{
    EXPECT_EQ(CInputBase::getCurrent(), nullptr);
    {
        // A later object does not take over while the first lives. Both must be gone at the end of
        // the block, or the pointer would dangle into the next test.
        CInput first(nullptr);
        CInput second(nullptr);
        EXPECT_EQ(CInputBase::getCurrent(), &first);
    }
    EXPECT_EQ(CInputBase::getCurrent(), nullptr);
}

TEST(Input, MousePointMapsWindowToGame)
{
    CInput input(nullptr);
    // An x of -1 means that there is no mouse point yet.
    EXPECT_EQ(input.getMousePoint().getX(), -1.0f);
    input.setScale(0.5f);
    input.setOffset(10, 20);
    input.setMousePoint(TPoint<int>(110, 220));
    // The offset comes off before the scale applies: (110 - 10) * 0.5 = 50 and (220 - 20) * 0.5 =
    // 100.
    EXPECT_EQ(input.getMousePoint().getX(), 50.0f);
    EXPECT_EQ(input.getMousePoint().getY(), 100.0f);
    EXPECT_EQ(input.getRawMousePoint().getX(), 110);
    EXPECT_TRUE(input.isMouseInRect(TRect<float>(50, 100, 1, 1)));
    EXPECT_FALSE(input.isMouseInRect(TRect<float>(51, 100, 1, 1)));

    // A touch keeps the point until its key events have played back.
    input.setTouching(true);
    input.setKeyState(138, true);
    input.setReleaseDecideKeys({138});
    // The finger is up before any frame has run, with press and release still queued. The point
    // has to last through both, because key 138 decides on its release and the game then asks
    // where.
    input.setTouching(false);
    input.setKeyState(138, false);
    input.update(1);
    input.update(2);
    EXPECT_NE(input.getMousePoint().getX(), -1.0f);
    input.update(3);
    input.update(4);
    input.update(5);
    EXPECT_EQ(input.getMousePoint().getX(), -1.0f);
}

TEST(KeyConfig, RolesAnswerThroughTheCurrentInput)
{
    CInput input(nullptr);
    CKeyConfig config;
    EXPECT_FALSE(config.isDecide(0)) << "a role never assigned answers false";

    // The wheel key is given along with ordinary keys, yet a notch is not a held state: whichever
    // role asks first uses it up.
    config.assignKeys(0, {1, 13, CInputBase::KEY_WHEEL_DOWN});
    input.tapKey(1);
    input.update(1);
    EXPECT_TRUE(config.isDecide(0));
    EXPECT_TRUE(config.isDown(0));

    input.setKeyState(18, true); // Alt held
    input.tapKey(13);
    input.update(2);
    input.update(3);
    EXPECT_FALSE(config.isDecide(0)) << "Alt+Enter never decides a role";

    input.setWheel(false);
    EXPECT_TRUE(config.isDecide(0));
    EXPECT_FALSE(config.isDecide(0)) << "the notch went to the first role that saw it";

    // Assigning replaces the role's whole set, wheel included, so the notch set next no longer
    // decides it.
    config.assignKeys(0, {32});
    input.setWheel(false);
    EXPECT_FALSE(config.isDecide(0));
    EXPECT_EQ(config.getKeys().at(0), std::set<int>{32});
}

TEST(Touch, MakesGestureKeysDecideOnRelease)
{
    CInput input(nullptr);
    // The constructor marks the gesture keys as deciding on release in the current input, so the
    // input has to exist by now. With no window, touch is not registered.
    CTolvaneTouch touch(nullptr);
    EXPECT_FALSE(touch.isRegistered());
    EXPECT_EQ(touch.getTouchCount(), 0);
    input.tapKey(CTolvaneTouch::KEY_FLICK_LEFT);
    input.update(1);
    EXPECT_FALSE(input.isDecide(CTolvaneTouch::KEY_FLICK_LEFT));
    input.update(2);
    EXPECT_TRUE(input.isDecide(CTolvaneTouch::KEY_FLICK_LEFT));
    touch.setUseTouchHold(true);
    EXPECT_TRUE(touch.isUsingTouchHold());
}

TEST(Window, ListenersRunInOwnerOrderUntilOneHandlesTheMessage)
{
    CWindow window;
    std::vector<int> seen;
    // Listeners are ordered by the owner's address. Elements of one array have rising addresses,
    // so the order is known, and adding them backwards shows that the order of adding does not
    // count.
    static const int owners[3] = {};
    auto listener = [&seen](int id, bool goOn) {
        return [&seen, id, goOn](WindowHandle, uint32_t, uintptr_t, intptr_t, intptr_t& result) {
            seen.push_back(id);
            result = id * 10;
            // True passes the message on to the next listener; false ends the run, so listener 2
            // is not reached.
            return goOn;
        };
    };
    window.addMessageListener(&owners[2], listener(2, true));
    window.addMessageListener(&owners[1], listener(1, false));
    window.addMessageListener(&owners[0], listener(0, true));

    intptr_t result = 0;
    EXPECT_FALSE(window.dispatchMessage(nullptr, 0x10, 0, 0, result));
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    EXPECT_EQ(result, 10) << "the answer of the listener that handled it";

    window.removeMessageListener(&owners[1]);
    seen.clear();
    EXPECT_TRUE(window.dispatchMessage(nullptr, 0x10, 0, 0, result)) << "default processing is due";
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));

    EXPECT_TRUE(window.create(CWindow::CENTERED, CWindow::CENTERED, 800, 600, nullptr, "Tolvane", "t", 0, 1, nullptr))
        << "no native window yet";
}

} // namespace
