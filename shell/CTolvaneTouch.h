#pragma once

#include "shell/CMultiTouch.h"

namespace tolvane {

class CInputBase;

// Turns touch gestures into pseudo-keys and mouse points of the current
// input object: one to three fingers hold keys 138-140, touch-and-hold taps
// 143, flicks tap 151-154. These keys decide on release.
class CTolvaneTouch : public CMultiTouch {
public:
    enum : int {
        KEY_ONE_FINGER = 138,
        KEY_TWO_FINGERS = 139,
        KEY_THREE_FINGERS = 140,
        KEY_TOUCH_HOLD = 143,
        KEY_FLICK_UP = 151,
        KEY_FLICK_RIGHT = 152,
        KEY_FLICK_DOWN = 153,
        KEY_FLICK_LEFT = 154,
    };

    explicit CTolvaneTouch(CWindow* window);

    // While the text-input dialog is open no gesture reaches the input.
    virtual void setSuppressed(bool on) { m_suppressed = on; }
    virtual bool isSuppressed() const { return m_suppressed; }

protected:
    void onTouchBegin() override;
    void onTouchCountChanged(int count) override;
    void onTouchHold() override;
    void onTouchMoveHook() override;
    void onTouchRelease(int count) override;
    void onFlick(int direction, const TPoint<int>& start) override;
    void onTouchEnd() override;

    CInputBase* m_input = nullptr;
    bool m_suppressed = false;
};

} // namespace tolvane
