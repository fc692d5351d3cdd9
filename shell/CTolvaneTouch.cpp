/*
 * Forwards the gesture hooks of the touch base class to the input object that was current at
 * construction, as held keys, taps and mouse points. That pointer is fetched once and may be null,
 * so each hook checks it together with the suppression flag before acting.
 */
#include "shell/CTolvaneTouch.h"

#include "shell/CInputBase.h"

namespace tolvane {

CTolvaneTouch::CTolvaneTouch(CWindow* window) : CMultiTouch(window), m_input(CInputBase::getCurrent())
{
    if (m_input) {
        m_input->setReleaseDecideKeys({KEY_ONE_FINGER, KEY_TWO_FINGERS, KEY_THREE_FINGERS, KEY_TOUCH_HOLD,
                                       KEY_FLICK_UP, KEY_FLICK_RIGHT, KEY_FLICK_DOWN, KEY_FLICK_LEFT});
    }
}

void CTolvaneTouch::onTouchBegin()
{
    if (m_input && !m_suppressed)
        m_input->setTouching(true);
}

void CTolvaneTouch::onTouchCountChanged(int count)
{
    if (!m_input || m_suppressed)
        return;
    for (int fingers = 1; fingers <= 3; ++fingers) {
        // A count of 2 presses 139 and clears 138 and 140; a count of 0 or above 3 clears all
        // three.
        int key = KEY_ONE_FINGER - 1 + fingers;
        if (fingers == count)
            m_input->setKeyState(key, true);
        else
            m_input->clearKey(key);
    }
    m_input->setMousePoint(m_point);
}

void CTolvaneTouch::onTouchHold()
{
    if (!m_input || m_suppressed)
        return;
    // The finger is still down here, so its held key is cleared before the hold is tapped.
    m_input->clearKey(KEY_ONE_FINGER);
    m_input->tapKey(KEY_TOUCH_HOLD);
}

void CTolvaneTouch::onTouchMoveHook()
{
    if (m_input && !m_suppressed)
        m_input->setMousePoint(m_point);
}

void CTolvaneTouch::onTouchRelease(int count)
{
    if (m_input && !m_suppressed && count >= 1 && count <= 3)
        m_input->setKeyState(KEY_ONE_FINGER - 1 + count, false);
}

void CTolvaneTouch::onFlick(int direction, const TPoint<int>&)
{
    if (!m_input || m_suppressed)
        return;
    // The direction must run 0 to 3 clockwise from up: 2 gives 153, the downward flick.
    m_input->tapKey(KEY_FLICK_UP + direction);
    m_input->clearKey(KEY_ONE_FINGER);
    m_input->clearKey(KEY_TWO_FINGERS);
}

void CTolvaneTouch::onTouchEnd()
{
    if (m_input && !m_suppressed)
        m_input->setTouching(false);
}

} // namespace tolvane
