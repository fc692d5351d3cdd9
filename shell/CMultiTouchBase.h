#pragma once

#include "foundation/TPoint.h"

#include <cstdint>
#include <deque>
#include <map>

namespace tolvane {

// Touch gestures from the fingers on a touch screen: the finger count,
// touch-and-hold, flicks and the release, each reported through a hook that
// subclasses turn into input. Touch records are filled by the platform's
// touch events; none arrive until that interface exists, so the per-frame
// step finds nothing to recognise.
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

    virtual void update() {}
    virtual TPoint<int> getPoint() const { return m_point; }
    virtual int getTouchCount() const { return static_cast<int>(m_touches.size()); }
    virtual TouchMap getTouches() const { return m_touches; }
    // When 0 or more, a new finger counts only while fewer are down.
    virtual void setUseMultiTouch(int fingers) { m_useMultiTouch = fingers; }
    virtual void setUseTouchHold(bool on) { m_useTouchHold = on; }
    // Pixels a flick must travel; negative disables flicks.
    virtual void setFlickSensitivity(int pixels) { m_flickSensitivity = pixels; }

    bool isUsingTouchHold() const { return m_useTouchHold; }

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
