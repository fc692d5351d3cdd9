#pragma once

#include "shell/CWindow.h"

#include <string>

namespace tolvane {

// The game's top-level window: fits itself to the desktop, can keep its
// aspect ratio while sized, and switches between windowed and fullscreen.
class CGameWindow : public CWindow {
public:
    int getX() const override { return m_fullscreen ? 0 : m_x; }
    int getY() const override { return m_fullscreen ? 0 : m_y; }

    // Toggles on every call. It needs the native window to restyle, so
    // until the platform window exists the window stays windowed.
    virtual void setFullscreen() {}
    virtual bool isFullscreen() const { return m_fullscreen; }
    // Iconified. The platform window also acts on minimize and restore.
    virtual bool isMinimized() const { return m_minimized; }
    virtual void minimize() { m_minimized = true; }
    virtual void restore() { m_minimized = false; }
    // The title bar text, UTF-8. The platform window also shows it.
    virtual void setTitle(const std::string& title) { m_title = title; }
    virtual const std::string& getTitle() const { return m_title; }
    virtual bool isFixedAspectRatio() const { return m_fixedAspectRatio; }
    virtual void setFixedAspectRatio(bool on) { m_fixedAspectRatio = on; }

protected:
    bool m_fullscreen = false;
    bool m_fixedAspectRatio = false;
    bool m_sizingByHeight = false;
    bool m_minimized = false;
    std::string m_title;
};

} // namespace tolvane
