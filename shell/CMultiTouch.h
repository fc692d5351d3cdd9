#pragma once

#include "shell/CMultiTouchBase.h"

namespace tolvane {

class CWindow;

// Touch gestures fed by the window's touch messages. Registration needs the
// platform's touch interface, which does not exist yet: the object is never
// registered and no touch event arrives.
class CMultiTouch : public CMultiTouchBase {
public:
    explicit CMultiTouch(CWindow* window) : m_window(window) {}

    virtual bool isRegistered() const { return m_registered; }

protected:
    CWindow* m_window = nullptr;
    bool m_registered = false;
};

} // namespace tolvane
