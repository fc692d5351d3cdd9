#pragma once

#include "shell/CMultiTouchBase.h"
#include "shell/CWindow.h"

namespace tolvane {

// Touch gestures fed by the window's touch messages. Without a touch screen
// or a window nothing registers and no touch event arrives.
class CMultiTouch : public CMultiTouchBase {
public:
    // The answer to the system's question which of its own gestures to run:
    // none of them.
    static constexpr intptr_t GESTURES_OFF = 0x01198311;

    explicit CMultiTouch(CWindow* window);
    ~CMultiTouch() override;

    virtual bool isRegistered() const { return m_registered; }

protected:
    bool onMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result);

    CWindow* m_window = nullptr;
    bool m_registered = false;
};

} // namespace tolvane
