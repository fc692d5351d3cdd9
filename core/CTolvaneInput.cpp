/*
 * Answers the core's key questions in up to three steps: an override set for the key decides,
 * otherwise the base class does, and a no for key 1 is asked again for the one-finger touch key.
 * The public key methods only pick a QUESTION and pass it to answer. Overrides live in one array,
 * which update clears after the base update.
 */
#include "core/CTolvaneInput.h"

#include "shell/CTolvaneTouch.h"

namespace tolvane {

CTolvaneInput::CTolvaneInput(WindowHandle window) : CInput(window) {}

void CTolvaneInput::update(uint32_t now)
{
    CInput::update(now);
    m_override.fill(0);
}

bool CTolvaneInput::baseAnswer(QUESTION question, int key)
{
    switch (question) {
    case PUSH:
        return CInput::isPush(key);
    case DOWN:
        return CInput::isDown(key);
    case DOWN_EDGE:
        return CInput::isDownEdge(key);
    case UP_EDGE:
        return CInput::isUpEdge(key);
    default:
        return CInput::isDecide(key);
    }
}

bool CTolvaneInput::answer(QUESTION question, int key)
{
    // Indexed by QUESTION, so the order must match that enum.
    static constexpr int BITS[] = {OVERRIDE_PUSH, OVERRIDE_DOWN, OVERRIDE_DOWN_EDGE, OVERRIDE_UP_EDGE,
                                   OVERRIDE_DECIDE};
    ++m_queryDepth;
    bool result;
    // An override replaces the base answer to every question: setOverride(5, OVERRIDE_PUSH) stores
    // 1 | 2 = 3, so isPush(5) is true, while isDown(5) tests 3 & 4 and is false.
    if (key >= 0 && key < OVERRIDE_KEYS && m_override[key] != 0)
        result = (m_override[key] & BITS[question]) != 0;
    else
        result = baseAnswer(question, key);
    // The outermost question only, so the fallback cannot ask itself again.
    if (!result && key == 1 && m_queryDepth == 1)
        result = answer(question, CTolvaneTouch::KEY_ONE_FINGER);
    --m_queryDepth;
    return result;
}

bool CTolvaneInput::isPush(int key)
{
    return answer(PUSH, key);
}

bool CTolvaneInput::isDown(int key)
{
    return answer(DOWN, key);
}

bool CTolvaneInput::isDownEdge(int key)
{
    return answer(DOWN_EDGE, key);
}

bool CTolvaneInput::isUpEdge(int key)
{
    return answer(UP_EDGE, key);
}

bool CTolvaneInput::isDecide(int key)
{
    return answer(DECIDE, key);
}

bool CTolvaneInput::isActive()
{
    return m_globalCapture || CInput::isActive();
}

void CTolvaneInput::setOverride(int key, int bits)
{
    if (key >= 0 && key < OVERRIDE_KEYS)
        m_override[key] = bits == 0 ? 0 : (bits | OVERRIDE_SET);
}

int CTolvaneInput::getOverride(int key) const
{
    return key >= 0 && key < OVERRIDE_KEYS ? m_override[key] : 0;
}

} // namespace tolvane
