#pragma once

#include "shell/CInputBase.h"
#include "shell/CWindow.h"

#include <array>

namespace tolvane {

// Input of the game window: the keyboard, mouse and joystick of the window
// system polled once per frame on top of the state model. Joystick controls
// are key codes 256-319: 256 + n button n, 288-303 axis directions, 304 +
// 4h + d hat h in direction d (0 left, 1 up, 2 right, 3 down).
//
// An input object without a window (tests, tools) is never active, reads
// no cursor, and answers from injected events alone.
class CInput : public CInputBase {
public:
    enum : int {
        JOYSTICK_FIRST = 256,
        JOYSTICK_COUNT = 64,
    };

    explicit CInput(WindowHandle window);

    void update(uint32_t now) override;
    void reset() override;
    // A wheel notch is consumed by the first of these that answers true.
    bool isPush(int key) override;
    bool isDown(int key) override;
    bool isDownEdge(int key) override;
    bool isUpEdge(int key) override;
    bool isMouseInClient() override;
    TPoint<float> getMousePoint() override;
    TPoint<int> getRawMousePoint() override;
    bool isMouseInRect(const TRect<float>& rect) override;

    virtual void setMainWindow(WindowHandle window) { m_mainWindow = window; }
    virtual void setWindow(WindowHandle window) { m_inputWindow = window; }
    // One wheel notch: state 1 of key 136 (up) or 137 (down).
    virtual void setWheel(bool up);
    // Moves the system cursor to a game point.
    virtual void setCursorPos(float x, float y);
    // The foreground window is the main or the input window.
    virtual bool isActive();
    // Reads the cursor at most once per frame, never during a touch.
    virtual void refreshMousePoint();

protected:
    bool isForeground();
    // Whether a query for the key may answer at all.
    bool readable(int key);
    int stateOf(int key) const;
    bool consumeWheel(int key, bool answer);
    void pollJoystick(uint32_t now);

    WindowHandle m_mainWindow = nullptr;
    WindowHandle m_inputWindow = nullptr;
    bool m_swappedButtons = false;
    bool m_mouseRefreshed = false;
    TPoint<int> m_touchEndCursor{-1, -1};
    std::array<int, JOYSTICK_COUNT> m_joystickState{};
    std::array<uint32_t, JOYSTICK_COUNT> m_joystickPressTime{};
};

} // namespace tolvane
