#pragma once

#include "shell/CInputBase.h"
#include "shell/CWindow.h"

namespace tolvane {

// Input of the game window: the keyboard, mouse and joystick polling of the
// platform on top of the state model. The platform input interface does not
// exist yet, so nothing is polled: keys change only through injected events
// and the wheel, and the window is never reported as active.
class CInput : public CInputBase {
public:
    explicit CInput(WindowHandle window);

    // A wheel notch is consumed by the first of these that answers true.
    bool isPush(int key) override;
    bool isDown(int key) override;
    bool isDownEdge(int key) override;

    virtual void setMainWindow(WindowHandle window) { m_mainWindow = window; }
    virtual void setWindow(WindowHandle window) { m_inputWindow = window; }
    // One wheel notch: state 1 of key 136 (up) or 137 (down).
    virtual void setWheel(bool up);
    // Moves the system cursor to a game point; needs the platform cursor.
    virtual void setCursorPos(float x, float y);
    // The foreground window is the main or the input window.
    virtual bool isActive();
    virtual void refreshMousePoint();

protected:
    bool consumeWheel(int key, bool answer);

    WindowHandle m_mainWindow = nullptr;
    WindowHandle m_inputWindow = nullptr;
};

} // namespace tolvane
