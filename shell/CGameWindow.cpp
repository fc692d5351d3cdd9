/*
 * Adds desktop fitting, ratio keeping and a fullscreen switch to the plain window. create makes
 * the window as asked and, if that fails, once more at the largest size of the same shape. While
 * the user drags a border, onMessage hands the rectangle to correctSizing, which edits it in
 * place. setFullscreen relies on the stored position, client size and style staying unchanged,
 * since it rebuilds the windowed state from them.
 */
#include "shell/CGameWindow.h"

#include "foundation/CDynamicVariables.h"
#include "platform/IWindowSystem.h"

#include <cmath>

namespace tolvane {

bool CGameWindow::create(int x, int y, int width, int height, void* icon, const std::string& className,
                         const std::string& title, uint32_t style, int showCommand, WindowHandle parent)
{
    // The stage tries the GPU renderer first unless software is forced.
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    // The presence of the fsr argument is enough to rule the GPU renderer out; its value is not
    // looked at.
    m_openGl = settings->getMap("ApplicationArguments").count("fsr") == 0 &&
               !settings->getBool("ini.ForceSoftwareRender");
    if (!CWindow::create(x, y, width, height, icon, className, title, style, showCommand, parent))
        return false;
    if (width <= 0 || height <= 0 || m_desktopWidth <= 0 || m_desktopHeight <= 0)
        return true;
    // The frame sizes of the failed attempt stay stored.
    int availableWidth = m_desktopWidth - m_frameWidth;
    int availableHeight = m_desktopHeight - m_frameHeight;
    if (availableWidth <= 0 || availableHeight <= 0)
        return true;
    float ratio = static_cast<float>(width) / static_cast<float>(height);
    int newWidth = 0;
    int newHeight = 0;
    // The direction with less room sets the size. A 1600 by 1200 request on a 1366 by 768 desktop
    // with a 16 by 39 frame has 1350 by 729 available; 1.85 exceeds 1.33, so the height is 729,
    // the width 972 and x 197.
    if (static_cast<float>(availableWidth) / static_cast<float>(availableHeight) > ratio) {
        newHeight = availableHeight;
        newWidth = static_cast<int>(std::floor(static_cast<float>(availableHeight) * ratio + 0.5f));
        x = (m_desktopWidth - newWidth) / 2;
        y = 0;
    } else {
        newWidth = availableWidth;
        newHeight = static_cast<int>(std::floor(static_cast<float>(availableWidth) / ratio + 0.5f));
        x = 0;
        y = (m_desktopHeight - newHeight) / 2;
    }
    return CWindow::create(x, y, newWidth, newHeight, icon, className, title, style, showCommand, parent);
}

bool CGameWindow::onMessage(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t&)
{
    if (message == WM_SIZING && m_fixedAspectRatio && lParam)
        correctSizing(static_cast<int>(wParam), *reinterpret_cast<PlatformRect*>(lParam));
    return true;
}

void CGameWindow::correctSizing(int edge, PlatformRect& r)
{
    IWindowSystem& system = IWindowSystem::current();
    float a = m_aspectRatio;
    // A window made at the desktop's size may have had no shape to keep.
    if (!std::isfinite(a) || a <= 0.0f)
        return;
    int fw = 0;
    int fh = 0;
    system.getFrameSize(m_style, fw, fh);
    PlatformRect w;
    if (system.getWindowRect(m_window, w))
        return;
    // The side that leads is remembered between messages. A corner drag that changes both width
    // and height keeps the current leader, so the correction does not flip between the two.
    bool byHeight = m_sizingByHeight ? !(r.top == w.top && r.bottom == w.bottom)
                                     : (r.left == w.left && r.right == w.right);
    if (byHeight) {
        // The ratio holds for the client area, so the frame is taken off first and added back
        // after. At 4:3 with a 16 by 39 frame, a height of 639 gives a client of 800 by 600 and a
        // width of 816. The left corners hold the right edge still.
        int clientWidth = static_cast<int>(static_cast<float>(r.bottom - r.top - fh) * a);
        if (edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
            r.left = r.right - clientWidth - fw;
        else if (edge == WMSZ_TOP || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMRIGHT)
            r.right = r.left + clientWidth + fw;
        m_sizingByHeight = true;
    } else {
        int clientHeight = static_cast<int>(static_cast<float>(r.right - r.left - fw) / a);
        // The top corners hold the bottom edge still; the other edges listed hold the top.
        if (edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
            r.top = r.bottom - clientHeight - fh;
        else if (edge == WMSZ_LEFT || edge == WMSZ_RIGHT || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
            r.bottom = r.top + clientHeight + fh;
        m_sizingByHeight = false;
    }
}

bool CGameWindow::isMinimized() const
{
    // The player may iconify the window behind the engine's back.
    return m_window ? IWindowSystem::current().isMinimized(m_window) : m_minimized;
}

void CGameWindow::minimize()
{
    m_minimized = true;
    if (m_window)
        IWindowSystem::current().showWindow(m_window, SW_MINIMIZE);
}

void CGameWindow::restore()
{
    m_minimized = false;
    if (m_window)
        IWindowSystem::current().showWindow(m_window, SW_RESTORE);
}

void CGameWindow::setTitle(const std::string& title)
{
    m_title = title;
    if (m_window)
        IWindowSystem::current().setTitle(m_window, title);
}

void CGameWindow::setFullscreen()
{
    if (!m_window)
        return;
    IWindowSystem& system = IWindowSystem::current();
    if (system.isMinimized(m_window))
        system.showWindow(m_window, SW_RESTORE);
    if (m_fullscreen) {
        m_fullscreen = false;
        // Hidden while style and size change, so that the steps between do not show.
        system.showWindow(m_window, SW_HIDE);
        system.setFullscreen(m_window, false);
        system.setWindowStyle(m_window, m_style);
        int fw = 0;
        int fh = 0;
        system.getFrameSize(m_style, fw, fh);
        // The platform takes the outer size, so the frame of the windowed style is added to the
        // stored client size.
        system.setWindowRect(m_window, m_x, m_y, m_width + fw, m_height + fh);
        system.showWindow(m_window, SW_SHOW);
    } else {
        m_fullscreen = true;
        system.setWindowStyle(m_window, WS_POPUP | WS_VISIBLE);
        system.setFullscreen(m_window, true);
    }
}

} // namespace tolvane
