#pragma once

#include "platform/WindowMessages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tolvane {

// One window of the engine: its geometry and the message listeners that run
// before its own message handling. The native window comes from the
// platform's window system (IWindowSystem::current()); every message the
// system delivers for it goes through windowProc.
class CWindow {
public:
    // Listeners return true to let the message go on, false when they
    // handled it (result then holds the answer).
    using MessageListener =
        std::function<bool(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result)>;

    // Centring marker for the position arguments of create and setStyle.
    static constexpr int CENTERED = 0x7fffffff;

    CWindow() = default;
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;
    virtual ~CWindow();

    // True on failure (larger than the desktop, class taken, no window).
    virtual bool create(int x, int y, int width, int height, void* icon, const std::string& className,
                        const std::string& title, uint32_t style, int showCommand, WindowHandle parent);
    virtual void setStyle(int x, int y, int width, int height, uint32_t style);
    virtual void destroy();

    virtual int getX() const { return m_x; }
    virtual int getY() const { return m_y; }
    virtual int getWidth() const { return m_width; }
    virtual int getHeight() const { return m_height; }
    virtual float getAspectRatio() const { return m_aspectRatio; }
    virtual std::string getClassName() const { return m_className; }
    virtual uint32_t getStyle() const { return m_style; }
    virtual int getShowCommand() const { return m_showCommand; }
    virtual WindowHandle getParent() const { return m_parent; }
    virtual int getDesktopWidth() const { return m_desktopWidth; }
    virtual int getDesktopHeight() const { return m_desktopHeight; }
    virtual WindowHandle getHwnd() const { return m_window; }
    virtual void* getDC() const { return m_deviceContext; }

    // Adds the listener, or replaces the function of an existing owner.
    virtual void addMessageListener(const void* owner, MessageListener listener);
    virtual void removeMessageListener(const void* owner);

    // True lets the default processing run.
    virtual bool onMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result);

    // Runs the listeners in owner order and then onMessage, as the window
    // procedure does for every message; true when default processing is due.
    bool dispatchMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result);

    // The shared window procedure: routes a message of the window system to
    // the window it belongs to, then to the system's default action.
    static intptr_t windowProc(const PlatformMessage& message);
    static CWindow* fromHandle(WindowHandle window);
    // The first window created without a parent, or null.
    static CWindow* getMainWindow();
    // The native window object of the platform (SDL_Window* under SDL).
    virtual void* getNativeWindow() const;

protected:
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    float m_aspectRatio = 1.0f;
    std::string m_className;
    uint32_t m_style = 0;
    int m_showCommand = 0;
    WindowHandle m_parent = nullptr;
    int m_desktopWidth = 0;
    int m_desktopHeight = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    WindowHandle m_window = nullptr;
    void* m_deviceContext = nullptr;
    std::map<const void*, MessageListener> m_listeners;
    bool m_inTopLevelList = false;
    // Asks the window system for a window an OpenGL context can use.
    bool m_openGl = false;
};

} // namespace tolvane
