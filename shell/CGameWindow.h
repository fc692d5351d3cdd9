#pragma once

#include "shell/CWindow.h"

#include <string>

namespace tolvane {

// The game's top-level window: fits itself to the desktop, can keep its
// aspect ratio while sized, and switches between windowed and fullscreen.
class CGameWindow : public CWindow {
public:
    // When the window does not fit the desktop, shrinks it once to the
    // largest client of the requested shape and tries again.
    bool create(int x, int y, int width, int height, void* icon, const std::string& className,
                const std::string& title, uint32_t style, int showCommand, WindowHandle parent) override;
    int getX() const override { return m_fullscreen ? 0 : m_x; }
    int getY() const override { return m_fullscreen ? 0 : m_y; }
    // Keeps the creation ratio while the user sizes the window.
    bool onMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                   intptr_t& result) override;

    // Toggles on every call; back to the creation rectangle when leaving.
    virtual void setFullscreen();
    virtual bool isFullscreen() const { return m_fullscreen; }
    // Iconified, as the platform window is; without one, as last asked.
    virtual bool isMinimized() const;
    virtual void minimize();
    virtual void restore();
    // The title bar text, UTF-8, shown by the platform window.
    virtual void setTitle(const std::string& title);
    virtual const std::string& getTitle() const { return m_title; }
    virtual bool isFixedAspectRatio() const { return m_fixedAspectRatio; }
    virtual void setFixedAspectRatio(bool on) { m_fixedAspectRatio = on; }

protected:
    void correctSizing(int edge, PlatformRect& rect);

    bool m_fullscreen = false;
    bool m_fixedAspectRatio = false;
    bool m_sizingByHeight = false;
    bool m_minimized = false;
    std::string m_title;
};

} // namespace tolvane
