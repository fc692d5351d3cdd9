/*
 * Turns window-system input into key states and answers queries about them. Each frame update()
 * lets the base class play injected events and step the touch phase, then polls the keys that
 * injection does not hold, and last the joystick. Queries pass readable(), which checks focus and
 * cursor position, before stateOf() fetches the state. The cursor is read lazily: the first query
 * of a frame that needs the point fetches it, unless a touch owns the point.
 */
#include "shell/CInput.h"

#include "platform/IWindowSystem.h"

#include <cmath>

namespace tolvane {

namespace {

// Codes 1, 2 and 4 to 6 are the Windows mouse buttons; 3 is left out because it is the Ctrl+Break
// code.
bool isMouseButton(int key)
{
    return key == 1 || key == 2 || (key >= 4 && key <= 6);
}

// Axis directions 288-303: which axis and which side.
struct AxisControl {
    int axis;
    bool positive;
};
constexpr AxisControl AXES[16] = {
    {0, false}, {1, false}, {0, true}, {1, true},   // X left, Y up, X right, Y down
    {2, false}, {2, true},  {3, false}, {4, false}, // Z -, Z +, Rx -, Ry -
    {3, true},  {4, true},  {5, false}, {5, true},  // Rx +, Ry +, Rz -, Rz +
    {6, false}, {6, true},  {7, false}, {7, true},  // slider 0 -, +, slider 1 -, +
};

// Splits the circle, in hundredths of a degree clockwise from up, into four quarters without
// overlap, so a diagonal gives one direction: 4500 (up-right) is right, 31500 (up-left) is up. Up
// needs two ranges because it spans zero. A low word of 0xFFFF means a centred hat.
bool hatPoints(uint32_t value, int direction)
{
    if ((value & 0xFFFF) == 0xFFFF)
        return false;
    switch (direction) {
    case 0:
        return value >= 22500 && value <= 31499;
    case 1:
        return (value >= 31500 && value <= 35999) || value <= 4499;
    case 2:
        return value >= 4500 && value <= 13499;
    default:
        return value >= 13500 && value <= 22499;
    }
}

} // namespace

CInput::CInput(WindowHandle window)
    : m_mainWindow(window), m_inputWindow(window),
      m_swappedButtons(IWindowSystem::current().areButtonsSwapped())
{
}

void CInput::reset()
{
    CInputBase::reset();
    m_joystickState.fill(0);
    m_joystickPressTime.fill(0);
}

void CInput::update(uint32_t now)
{
    CInputBase::update(now);
    IWindowSystem& system = IWindowSystem::current();

    // After a touch the mouse point stays absent until the real mouse moves.
    int x = 0;
    int y = 0;
    bool haveCursor = m_inputWindow && !system.getCursorPos(m_inputWindow, x, y);
    // The cursor's place is noted when phase 2 turns to 3. Each later base update drops phase 3 to
    // 0, and the branch below puts it back while the cursor is still at that place.
    if (m_phaseBefore == 2 && m_touchPhase == 3)
        m_touchEndCursor = haveCursor ? TPoint<int>(x, y) : TPoint<int>(-1, -1);
    else if (m_phaseBefore == 3 && m_touchPhase == 0 && haveCursor && m_touchEndCursor.getX() == x &&
             m_touchEndCursor.getY() == y)
        m_touchPhase = 3;

    // In a touch phase the point counts as already read, so refreshMousePoint() leaves the
    // injected or absent point alone.
    m_mouseRefreshed = m_touchPhase != 0;

    for (int key = 0; key < KEY_COUNT; ++key) {
        if (key == KEY_WHEEL_UP || key == KEY_WHEEL_DOWN)
            continue;
        // Polling here would overwrite the injected state with the physical one.
        if (!m_events[key].empty() || m_injectedHold[key])
            continue;
        if (key == 1 && m_touchPhase == 1)
            continue;
        int asked = key;
        if (m_swappedButtons && (key == 1 || key == 2))
            asked = 3 - key;
        bool down = system.isKeyDown(asked);
        int before = m_keyState[key];
        m_keyState[key] = advanceState(before, down, m_pressTime[key], now);
        if (down && (before == 0 || before == 4) && (key == 1 || key == 2) && m_touchPhase == 3)
            m_touchPhase = 0; // a real click ends the after-touch state
    }
    pollJoystick(now);
}

void CInput::pollJoystick(uint32_t now)
{
    JoystickState joystick;
    // A true result means there is no reading, and the states keep their last values.
    if (IWindowSystem::current().readJoystick(joystick))
        return;
    for (int control = 0; control < JOYSTICK_COUNT; ++control) {
        bool down;
        if (control < 32) {
            down = (joystick.buttons[control] & 0x80) != 0;
        } else if (control < 48) {
            const AxisControl& a = AXES[control - 32];
            int32_t value = joystick.axes[a.axis];
            down = a.positive ? value >= 500 : value <= -500;
        } else {
            // Each hat has four controls: code 309 is control 53, so hat 1, direction 1 (up).
            int hat = (control - 48) / 4;
            down = hatPoints(joystick.hats[hat], (control - 48) % 4);
        }
        m_joystickState[control] = advanceState(m_joystickState[control], down, m_joystickPressTime[control], now);
    }
}

bool CInput::isForeground()
{
    WindowHandle focus = IWindowSystem::current().getFocusWindow();
    return focus && (focus == m_mainWindow || focus == m_inputWindow);
}

bool CInput::isActive()
{
    return isForeground();
}

bool CInput::readable(int key)
{
    // Without a window only injected events exist, and they always count.
    if (!m_mainWindow && !m_inputWindow)
        return true;
    if (!isActive())
        return false;
    // Keys counted while another program has the focus are what the player
    // types there: only joystick controls and mouse buttons count then.
    if (key < JOYSTICK_FIRST && !isMouseButton(key) && !isForeground())
        return false;
    if ((key == 1 || key == 2) && !isMouseInClient())
        return false;
    return true;
}

int CInput::stateOf(int key) const
{
    if (key >= JOYSTICK_FIRST && key < JOYSTICK_FIRST + JOYSTICK_COUNT)
        return m_joystickState[key - JOYSTICK_FIRST];
    return getKeyState(key);
}

bool CInput::consumeWheel(int key, bool answer)
{
    // Polling skips the wheel keys, so a notch set by setWheel() stays at 1 over later frames
    // until a query answers true and clears it here.
    if (answer && (key == KEY_WHEEL_UP || key == KEY_WHEEL_DOWN))
        m_keyState[key] = 0;
    return answer;
}

bool CInput::isPush(int key)
{
    if (!readable(key))
        return false;
    int state = stateOf(key);
    return consumeWheel(key, state == 1 || state == 3);
}

bool CInput::isDown(int key)
{
    if (!readable(key))
        return false;
    int state = stateOf(key);
    return consumeWheel(key, state >= 1 && state <= 3);
}

bool CInput::isDownEdge(int key)
{
    if (!readable(key))
        return false;
    return consumeWheel(key, stateOf(key) == 1);
}

bool CInput::isUpEdge(int key)
{
    return readable(key) && stateOf(key) == 4;
}

void CInput::setWheel(bool up)
{
    m_keyState[up ? KEY_WHEEL_UP : KEY_WHEEL_DOWN] = 1;
}

void CInput::setCursorPos(float x, float y)
{
    if (!m_inputWindow)
        return;
    // Inverse of the conversion in refreshMousePoint(): with scale 2 and offset 10, game x 100
    // becomes client x 60, and (60 - 10) x 2 gives 100 again.
    int cx = static_cast<int>(std::floor(x / m_scale + m_offsetX));
    int cy = static_cast<int>(std::floor(y / m_scale + m_offsetY));
    IWindowSystem::current().warpCursor(m_inputWindow, cx, cy);
}

void CInput::refreshMousePoint()
{
    if (m_mouseRefreshed)
        return;
    m_mouseRefreshed = true;
    if (!m_inputWindow)
        return; // points come only from injection
    int x = 0;
    int y = 0;
    if (isActive() && !IWindowSystem::current().getCursorPos(m_inputWindow, x, y)) {
        m_rawMousePoint = TPoint<int>(x, y);
        m_mousePoint = TPoint<float>((static_cast<float>(x) - m_offsetX) * m_scale,
                                     (static_cast<float>(y) - m_offsetY) * m_scale);
    } else {
        m_rawMousePoint = TPoint<int>(-1, -1);
        m_mousePoint = TPoint<float>(-1.0f, -1.0f);
    }
}

bool CInput::isMouseInClient()
{
    refreshMousePoint();
    if (!m_inputWindow)
        return true;
    int width = 0;
    int height = 0;
    IWindowSystem::current().getClientSize(m_inputWindow, width, height);
    int x = m_rawMousePoint.getX();
    int y = m_rawMousePoint.getY();
    // An absent point is (-1, -1) and fails here, which also makes keys 1 and 2 unreadable.
    return x >= 0 && y >= 0 && x <= width && y <= height;
}

TPoint<float> CInput::getMousePoint()
{
    refreshMousePoint();
    return m_mousePoint;
}

TPoint<int> CInput::getRawMousePoint()
{
    refreshMousePoint();
    return m_rawMousePoint;
}

bool CInput::isMouseInRect(const TRect<float>& rect)
{
    refreshMousePoint();
    return CInputBase::isMouseInRect(rect);
}

} // namespace tolvane
