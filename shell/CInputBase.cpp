/*
 * Keeps the state of each keyboard key and the queues of injected events that drive it, without
 * touching any device. Injection calls append states to a key's queue, and update() moves at most
 * one per key and frame into m_keyState, where the queries read it. Subclasses poll real devices
 * after that step and use advanceState() for the transitions. update() also steps the touch phase,
 * which decides how long an injected mouse point lives.
 */
#include "shell/CInputBase.h"

#include "platform/IClock.h"

#include <algorithm>

namespace tolvane {

namespace {
CInputBase* g_current = nullptr;
}

CInputBase::CInputBase()
{
    if (!g_current)
        g_current = this;
}

CInputBase::~CInputBase()
{
    // Another input object that is still alive does not take over; the next one constructed
    // becomes current.
    if (g_current == this)
        g_current = nullptr;
}

CInputBase* CInputBase::getCurrent()
{
    return g_current;
}

void CInputBase::update(uint32_t)
{
    for (int key = 0; key < KEY_COUNT; ++key) {
        if (!m_events[key].empty()) {
            m_keyState[key] = m_events[key].front();
            m_events[key].pop_front();
        }
    }
    m_phaseBefore = m_touchPhase;
    if (m_touchPhase == 3) {
        m_rawMousePoint = TPoint<int>(-1, -1);
        m_mousePoint = TPoint<float>(-1.0f, -1.0f);
        m_touchPhase = 0;
    } else if (m_touchPhase == 2) {
        // The gesture's decide keys act on release; keep the touch until
        // they have played back.
        bool playing = std::any_of(m_releaseDecideKeys.begin(), m_releaseDecideKeys.end(), [this](int key) {
            return isKeyboardKey(key) && (!m_events[key].empty() || m_injectedHold[key]);
        });
        if (!playing)
            m_touchPhase = 3;
    }
}

int CInputBase::advanceState(int state, bool down, uint32_t& pressTime, uint32_t now) const
{
    if (down) {
        // With a press at 1000 and a delay of 500, a poll at 1500 still gives 2 and one at 1501
        // gives 3. State 3 then stays until release, so isPush() answers true on each frame.
        if (state >= 1 && state <= 3)
            return clockDiff(now, pressTime) > m_repeatDelay ? 3 : 2;
        pressTime = now;
        return 1;
    }
    return state >= 1 && state <= 3 ? 4 : 0;
}

void CInputBase::reset()
{
    m_keyState.fill(0);
    m_pressTime.fill(0);
    // Queued events are not cleared and still play back on the next updates.
    m_injectedHold.fill(false);
}

bool CInputBase::isPush(int key)
{
    int state = getKeyState(key);
    return state == 1 || state == 3;
}

bool CInputBase::isDown(int key)
{
    int state = getKeyState(key);
    return state >= 1 && state <= 3;
}

bool CInputBase::isDownEdge(int key)
{
    return getKeyState(key) == 1;
}

bool CInputBase::isUpEdge(int key)
{
    return getKeyState(key) == 4;
}

bool CInputBase::isDecide(int key)
{
    return m_releaseDecideKeys.count(key) ? isUpEdge(key) : isDownEdge(key);
}

bool CInputBase::isMouseInRect(const TRect<float>& rect)
{
    TPoint<float> p = getMousePoint();
    return p.getX() >= rect.getLeft() && p.getX() <= rect.getRight() && p.getY() >= rect.getTop() &&
           p.getY() <= rect.getBottom();
}

bool CInputBase::isMouseInClient()
{
    return true;
}

TPoint<float> CInputBase::getMousePoint()
{
    return m_mousePoint;
}

TPoint<int> CInputBase::getRawMousePoint()
{
    return m_rawMousePoint;
}

void CInputBase::setOffset(float x, float y)
{
    m_offsetX = x;
    m_offsetY = y;
}

void CInputBase::setReleaseDecideKeys(const std::set<int>& keys)
{
    m_releaseDecideKeys = keys;
}

void CInputBase::setKeyState(int key, bool down)
{
    if (!isKeyboardKey(key))
        return;
    std::deque<int>& events = m_events[key];
    // The state the key will have once its queue has played, which decides whether this call is a
    // change. A press and release before the next update turn the queue from 1, 2 into 1, 4, 0, so
    // the short press is still seen.
    int last = events.empty() ? m_keyState[key] : events.back();
    std::erase_if(events, [](int state) { return state == 0 || state == 2; });
    // The steady state dropped above comes back after a change still to
    // play back, or that change would stay for good.
    if (down) {
        if (last != 1 && last != 2) {
            events.push_back(1);
            events.push_back(2);
        } else if (!events.empty()) {
            events.push_back(2);
        }
        m_injectedHold[key] = true;
    } else {
        if (last != 4 && last != 0) {
            events.push_back(4);
            events.push_back(0);
        } else if (!events.empty()) {
            events.push_back(0);
        }
        m_injectedHold[key] = false;
    }
}

void CInputBase::tapKey(int key)
{
    if (!isKeyboardKey(key))
        return;
    std::deque<int>& events = m_events[key];
    std::erase_if(events, [](int state) { return state == 0 || state == 2; });
    // Presses and releases already queued stay: two taps before an update give 1, 4, 1, 4, 0, two
    // separate presses.
    events.push_back(1);
    events.push_back(4);
    events.push_back(0);
}

void CInputBase::clearKey(int key)
{
    if (!isKeyboardKey(key))
        return;
    m_events[key].clear();
    // The key goes straight to up on the next update, without a state 4 that would count as a
    // release.
    m_events[key].push_back(0);
    m_injectedHold[key] = false;
}

void CInputBase::setMousePoint(const TPoint<int>& point)
{
    m_rawMousePoint = point;
    m_mousePoint = TPoint<float>((static_cast<float>(point.getX()) - m_offsetX) * m_scale,
                                 (static_cast<float>(point.getY()) - m_offsetY) * m_scale);
}

void CInputBase::setTouching(bool on)
{
    m_touchPhase = on ? 1 : 2;
}

} // namespace tolvane
