/*
 * Recognises gestures from finger events and reports them through the hooks. Each accepted finger
 * has a record in m_touches from down to up; m_fingerCount is the count the gesture reached, not
 * the fingers still down. Flicks and releases are decided in onTouchUp(), holds in update(), which
 * must run regularly because a resting finger may send no events. Once a hold has fired, the other
 * gestures stay off until the last finger lifts.
 */
#include "shell/CMultiTouchBase.h"

#include "platform/IClock.h"

#include <cstdlib>
#include <vector>

namespace tolvane {

namespace {
bool near(const CMultiTouchBase::CPosition& a, const CMultiTouchBase::CPosition& b)
{
    return std::abs(a.x - b.x) <= CMultiTouchBase::HOLD_DISTANCE &&
           std::abs(a.y - b.y) <= CMultiTouchBase::HOLD_DISTANCE;
}
} // namespace

void CMultiTouchBase::onTouchDown(int id, const TPoint<int>& point, uint32_t time)
{
    // A refused finger gets no record, so its later moves and release are ignored too.
    if (m_useMultiTouch >= 0 && m_fingerCount >= m_useMultiTouch)
        return;
    if (m_touches.empty())
        onTouchBegin();
    CTouchRecord record;
    record.current = record.first = {point.getX(), point.getY(), time};
    record.downTime = time;
    m_touches[id] = record;
    // After a hold a new finger is only recorded, which delays the end of the touch until it lifts
    // as well.
    if (m_holdFired)
        return;
    int count = static_cast<int>(m_touches.size());
    if (count == 1) {
        m_fingerCount = 1;
        m_point = point;
        onTouchCountChanged(1);
        m_lastCountChange = time;
    } else if (clockDiff(time, m_lastCountChange) > LATE_FINGER) {
        m_lastCountChange = time; // a late finger is not counted
    } else {
        m_fingerCount = count;
        m_point = TPoint<int>(-1, -1);
        onTouchCountChanged(count);
        m_lastCountChange = time;
    }
}

void CMultiTouchBase::onTouchMove(int id, const TPoint<int>& point, uint32_t time)
{
    auto it = m_touches.find(id);
    if (it == m_touches.end())
        return;
    CTouchRecord& record = it->second;
    record.recent.push_back(record.current);
    if (record.recent.size() > RECENT_POSITIONS)
        record.recent.pop_front();
    record.current = {point.getX(), point.getY(), time};
    if (!m_holdFired && m_touches.size() == 1) {
        m_point = point;
        onTouchMoveHook();
    }
}

void CMultiTouchBase::onTouchUp(int id, const TPoint<int>&, uint32_t time)
{
    auto it = m_touches.find(id);
    if (it == m_touches.end())
        return;
    const CTouchRecord& record = it->second;
    bool flicked = false;
    if (!m_holdFired && m_flickSensitivity >= 0 && m_fingerCount == 1 && !record.recent.empty() &&
        clockDiff(time, record.downTime) <= FLICK_TIME) {
        // Measured from the oldest kept position to the last move; the release point is not used.
        // With sensitivity 40, a travel of (60, -20) is a flick right and (30, -50) a flick up.
        // Equal distances on both axes count as vertical.
        const CPosition& s = record.recent.front();
        if (s.x >= 0 && s.y >= 0) {
            int dx = record.current.x - s.x;
            int dy = record.current.y - s.y;
            TPoint<int> start(s.x, s.y);
            if (std::abs(dy) < std::abs(dx) && std::abs(dx) > m_flickSensitivity) {
                onFlick(dx < 1 ? 3 : 1, start);
                flicked = true;
            } else if (std::abs(dy) > m_flickSensitivity) {
                onFlick(dy < 1 ? 0 : 2, start);
                flicked = true;
            }
        }
    }
    m_touches.erase(it);
    if (m_holdFired) {
        if (m_touches.empty()) {
            m_holdFired = false;
            onTouchEnd();
        }
        return;
    }
    if (m_touches.empty()) {
        // Two fingers lifted one after the other report 2 here, since lifting the first did not
        // lower the count.
        if (!flicked)
            onTouchRelease(m_fingerCount);
        m_fingerCount = 0;
        onTouchEnd();
    }
}

void CMultiTouchBase::releaseAll()
{
    // The ids are copied first because onTouchUp() erases records from the map being walked.
    std::vector<int> ids;
    for (const auto& [id, record] : m_touches)
        ids.push_back(id);
    uint32_t now = IClock::current().now();
    for (int id : ids)
        onTouchUp(id, TPoint<int>(-1, -1), now);
}

void CMultiTouchBase::update()
{
    if (m_holdFired || !m_useTouchHold || m_fingerCount != 1 || m_touches.empty())
        return;
    const CTouchRecord& record = m_touches.begin()->second;
    if (clockDiff(IClock::current().now(), record.downTime) <= HOLD_TIME)
        return;
    // Where the finger is now counts as well as where it has been: a finger
    // that slid away and rests there is not held still.
    if (!near(record.current, record.first))
        return;
    for (const CPosition& p : record.recent) {
        if (!near(p, record.first))
            return;
    }
    // The hook runs before the two fields change, so it still sees a finger count of 1.
    onTouchHold();
    m_holdFired = true;
    m_fingerCount = 0;
}

} // namespace tolvane
