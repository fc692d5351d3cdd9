#pragma once

#include "shell/CWindow.h"

#include <functional>
#include <string>

namespace tolvane {

// The engine's small dialog over the game window: a message box with OK
// (and Cancel), or a one-line text entry. It runs no modal loop; the result
// arrives through the callback (accepted, UTF-8 text). It needs the native
// window to show anything, so until the platform window exists every open
// fails and the dialog stays closed.
class CDialog : public CWindow {
public:
    using ResultCallback = std::function<void(bool accepted, const std::string& text)>;

    ~CDialog() override;

    // A dialog is made only by open.
    bool create(int x, int y, int width, int height, void* icon, const std::string& className,
                const std::string& title, uint32_t style, int showCommand, WindowHandle parent) override;
    void destroy() override;

    // True on failure (already open, parent without a client area, window
    // not made). Title and message are UTF-8; sizes are pixels before the
    // optional desktop scale.
    virtual bool open(WindowHandle parent, const std::string& title, const std::string& message, bool withCancel,
                      bool inputMode, ResultCallback callback, int fontHeight, int minimumWidth,
                      bool applyDesktopScale);
    // open with font height 20, minimum width 240 and no desktop scale.
    virtual bool openDefaultSize(WindowHandle parent, const std::string& title, const std::string& message,
                                 bool withCancel, bool inputMode, ResultCallback callback);
    virtual bool isOpen() const { return m_editControl != nullptr; }

protected:
    bool m_inputMode = false;
    ResultCallback m_callback;
    WindowHandle m_editControl = nullptr;
};

} // namespace tolvane
