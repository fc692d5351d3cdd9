#pragma once

#include "shell/CWindow.h"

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
    // Iconified. The platform window also acts on minimize and restore.
    virtual bool isMinimized() const { return m_minimized; }
    virtual void minimize() { m_minimized = true; }
    virtual void restore() { m_minimized = false; }
    virtual bool isFixedAspectRatio() const { return m_fixedAspectRatio; }
    virtual void setFixedAspectRatio(bool on) { m_fixedAspectRatio = on; }

protected:
    void correctSizing(int edge, PlatformRect& rect);

    bool m_fullscreen = false;
    bool m_fixedAspectRatio = false;
    bool m_sizingByHeight = false;
    bool m_minimized = false;
};

} // namespace tolvane
