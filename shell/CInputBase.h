#pragma once

#include "foundation/TPoint.h"
#include "foundation/TRect.h"

#include <array>
#include <cstdint>
#include <deque>
#include <set>

namespace tolvane {

// Polled input: one small state per key that every frame's update advances,
// plus events that other parts inject (touch gestures as pseudo-keys, the
// wheel, scripted presses). Key states: 0 up, 1 went down this frame, 2 held,
// 3 held past the repeat delay, 4 went up this frame.
//
// The first input object constructed becomes the process-wide current one;
// layers, the key configuration and the touch handler take it from there.
class CInputBase {
public:
    enum : int {
        KEY_WHEEL_UP = 136,
        KEY_WHEEL_DOWN = 137,
    };

    CInputBase();
    CInputBase(const CInputBase&) = delete;
    CInputBase& operator=(const CInputBase&) = delete;
    virtual ~CInputBase();

    static CInputBase* getCurrent();

    // now: engine milliseconds.
    virtual void update(uint32_t now);
    virtual void reset();
    virtual bool isPush(int key);
    virtual bool isDown(int key);
    virtual bool isDownEdge(int key);
    virtual bool isUpEdge(int key);
    // The release for keys of the release-decide set, the press otherwise.
    virtual bool isDecide(int key);
    virtual bool isMouseInRect(const TRect<float>& rect);
    virtual bool isMouseInClient();
    virtual TPoint<float> getMousePoint();
    virtual TPoint<int> getRawMousePoint();
    virtual int getRepeatDelay() const { return m_repeatDelay; }
    virtual float getScale() const { return m_scale; }
    virtual float getOffsetX() const { return m_offsetX; }
    virtual float getOffsetY() const { return m_offsetY; }
    virtual void setRepeatDelay(int ms) { m_repeatDelay = ms; }
    virtual void setScale(float scale) { m_scale = scale; }
    virtual void setOffset(float x, float y);
    virtual void setReleaseDecideKeys(const std::set<int>& keys);
    // Injection: a press held until released, a press of one frame, and the
    // removal of injected events. Keys above 255 are ignored.
    virtual void setKeyState(int key, bool down);
    virtual void tapKey(int key);
    virtual void clearKey(int key);
    // point in client pixels; the game point is (point - offset) x scale.
    virtual void setMousePoint(const TPoint<int>& point);
    virtual void setTouching(bool on);

protected:
    static constexpr int KEY_COUNT = 256;
    static bool isKeyboardKey(int key) { return key >= 0 && key < KEY_COUNT; }
    int getKeyState(int key) const { return isKeyboardKey(key) ? m_keyState[key] : 0; }
    // The state after one poll; press times are compared by difference, so
    // the clock may wrap.
    int advanceState(int state, bool down, uint32_t& pressTime, uint32_t now) const;

    int m_repeatDelay = 500;
    float m_scale = 1.0f;
    float m_offsetX = 0.0f;
    float m_offsetY = 0.0f;
    std::array<int, KEY_COUNT> m_keyState{};
    std::array<uint32_t, KEY_COUNT> m_pressTime{};
    std::array<std::deque<int>, KEY_COUNT> m_events;
    std::array<bool, KEY_COUNT> m_injectedHold{};
    TPoint<int> m_rawMousePoint{-1, -1};
    TPoint<float> m_mousePoint{-1.0f, -1.0f};
    std::set<int> m_releaseDecideKeys;
    // 0 none, 1 touching, 2 touch ended and its key events still playing,
    // 3 touch over (the next update removes the mouse point).
    int m_touchPhase = 0;
    // The phase before the last update's touch step.
    int m_phaseBefore = 0;
};

} // namespace tolvane
