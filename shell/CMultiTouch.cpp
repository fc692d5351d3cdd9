/*
 * Listens to the window's messages and turns touch input into the finger events of the base class,
 * which recognises the gestures. Messages it does not handle are answered with true and left
 * alone.
 */
#include "shell/CMultiTouch.h"

#include "platform/IClock.h"
#include "platform/IWindowSystem.h"

#include <vector>

namespace tolvane {

CMultiTouch::CMultiTouch(CWindow* window) : m_window(window)
{
    if (!window || !window->getHwnd() || !IWindowSystem::current().hasTouchScreen())
        return;
    // The listener captures this object, so the destructor must remove it, and the window has to
    // live until then.
    window->addMessageListener(this, [this](WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                            intptr_t& result) { return onMessage(w, message, wParam, lParam, result); });
    m_registered = true;
}

CMultiTouch::~CMultiTouch()
{
    if (m_registered && m_window)
        m_window->removeMessageListener(this);
}

bool CMultiTouch::onMessage(WindowHandle, uint32_t message, uintptr_t, intptr_t lParam, intptr_t& result)
{
    if (message == WM_TABLET_QUERYSYSTEMGESTURESTATUS) {
        result = GESTURES_OFF;
        return false;
    }
    if (message != WM_TOUCH)
        return true;
    IWindowSystem& system = IWindowSystem::current();
    std::vector<TouchInput> inputs;
    if (!system.getTouchInput(lParam, inputs)) {
        // One clock reading serves all contacts of the message, from the same clock that the hold
        // test in update() uses.
        uint32_t time = IClock::current().now();
        for (const TouchInput& input : inputs) {
            // Touch coordinates come in hundredths of a pixel: 12345 becomes 123.
            TPoint<int> point(input.x / 100, input.y / 100);
            if (input.flags & TOUCHEVENTF_DOWN)
                onTouchDown(input.id, point, time);
            else if (input.flags & TOUCHEVENTF_MOVE)
                onTouchMove(input.id, point, time);
            else if (input.flags & TOUCHEVENTF_UP)
                onTouchUp(input.id, point, time);
        }
    }
    // Closes the touch handle whether or not reading it succeeded.
    system.closeTouchInput(lParam);
    return false;
}

} // namespace tolvane
