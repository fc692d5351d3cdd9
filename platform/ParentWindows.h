#pragma once

namespace tolvane {

// Where the game's windows are on the screen, for the windows of the widget
// set laid over them (the dialog, the text field). Handles are the window
// system's; the default knows no window, so nothing can be laid over one.
class IParentWindows {
public:
    virtual ~IParentWindows() = default;

    // The window's client area in screen pixels; true when it has none.
    virtual bool getClientRect(void* window, int& x, int& y, int& width, int& height) = 0;
    virtual bool isMinimized(void* window) = 0;
    virtual void restore(void* window) = 0;
    virtual void getDesktopSize(int& width, int& height) = 0;
    // The desktop's pixels per inch over 96.
    virtual float getDesktopScale() = 0;

    // The one in use; nullptr restores the default.
    static IParentWindows& current();
    static void setCurrent(IParentWindows* windows);
};

} // namespace tolvane
