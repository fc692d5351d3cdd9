#pragma once

#include "foundation/TPoint.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

namespace tolvane {

// Touch gestures from the fingers on a touch screen: the finger count,
// touch-and-hold, flicks and the release, each reported through a hook that
// subclasses turn into input. Times are engine milliseconds.
class CMultiTouchBase {
public:
    struct CPosition {
        int x = 0;
        int y = 0;
        uint32_t time = 0;
    };
    struct CTouchRecord {
        CPosition current;
        CPosition first;
        uint32_t downTime = 0;
        // Earlier positions, oldest first, at most 99.
        std::deque<CPosition> recent;
    };
    using TouchMap = std::map<int, CTouchRecord>;

    CMultiTouchBase() = default;
    CMultiTouchBase(const CMultiTouchBase&) = delete;
    CMultiTouchBase& operator=(const CMultiTouchBase&) = delete;
    virtual ~CMultiTouchBase() = default;

    // Per frame: touch-and-hold detection.
    virtual void update();
    virtual TPoint<int> getPoint() const { return m_point; }
    virtual int getTouchCount() const { return static_cast<int>(m_touches.size()); }
    virtual TouchMap getTouches() const { return m_touches; }
    // When 0 or more, a new finger counts only while fewer are down.
    virtual void setUseMultiTouch(int fingers) { m_useMultiTouch = fingers; }
    virtual void setUseTouchHold(bool on) { m_useTouchHold = on; }
    // Pixels a flick must travel; negative disables flicks.
    virtual void setFlickSensitivity(int pixels) { m_flickSensitivity = pixels; }

    bool isUsingTouchHold() const { return m_useTouchHold; }

    virtual void onTouchDown(int id, const TPoint<int>& point, uint32_t time);
    virtual void onTouchMove(int id, const TPoint<int>& point, uint32_t time);
    virtual void releaseAll();
    virtual void onTouchUp(int id, const TPoint<int>& point, uint32_t time);

    static constexpr int HOLD_TIME = 1000;
    static constexpr int HOLD_DISTANCE = 10;
    static constexpr int FLICK_TIME = 500;
    static constexpr int LATE_FINGER = 499;
    static constexpr size_t RECENT_POSITIONS = 99;

protected:
    // Hooks; direction of a flick: 0 up, 1 right, 2 down, 3 left.
    virtual void onTouchBegin() {}
    virtual void onTouchCountChanged(int) {}
    virtual void onTouchHold() {}
    virtual void onTouchMoveHook() {}
    virtual void onTouchRelease(int) {}
    virtual void onFlick(int, const TPoint<int>&) {}
    virtual void onTouchEnd() {}

    TouchMap m_touches;
    TPoint<int> m_point{-1, -1};
    int m_fingerCount = 0;
    uint32_t m_lastCountChange = 0;
    bool m_holdFired = false;
    int m_useMultiTouch = -1;
    bool m_useTouchHold = false;
    int m_flickSensitivity = 40;
};

} // namespace tolvane
