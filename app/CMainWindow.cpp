/*
 * Ties one window to one engine core. create() makes the window first and the core second, so
 * messages that arrive in between find no core and are let through. After that, update() and
 * draw() pass each frame on to the core and its stage, while onMessage() turns window messages
 * into core calls. Closing goes through postDestroy(), which merely queues WM_DESTROY; the saving
 * waits until that message comes back through onMessage() to onDestroy().
 */
#include "app/CMainWindow.h"

#include "core/CTolvane.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/CDynamicVariables.h"
#include "graphics/CStage.h"
#include "platform/IWindowSystem.h"
#include "platform/VirtualKeys.h"
#include "save/CSaveData.h"

namespace tolvane {

CMainWindow::CMainWindow(std::shared_ptr<CTolvaneServices> services) : m_services(std::move(services)) {}

CMainWindow::~CMainWindow()
{
    // The core was built with a pointer to this window, so it is let go before the native window
    // is destroyed.
    m_core.reset();
    CWindow::destroy();
}

bool CMainWindow::create(int x, int y, int width, int height, void* icon, const std::string& className,
                         const std::string& title, uint32_t style, int showCommand, WindowHandle parent)
{
    if (CGameWindow::create(x, y, width, height, icon, className, title, style, showCommand, parent))
        return true;
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    setFixedAspectRatio(settings->getBool("ini.FixedAspectRatio"));
    m_screenSaver = settings->getBool("ini.ScreenSaver");
    m_core = std::make_shared<CTolvane>(this, m_services);
    if (m_core->stage && m_core->stage->softwareRenderer) {
        // A desktop smaller than the wanted size can leave the window with another one, say 1366 x
        // 768 where 1920 x 1080 was asked for. With the software renderer that ends the start.
        if (getWidth() != width || getHeight() != height) {
            IWindowSystem::current().showMessageBox(getHwnd(), "",
                                                    "デスクトップ解像度が不足しているため起動できません。");
            m_failureShown = true;
            return true;
        }
        // The software picture keeps the window's first size.
        setStyle(x, y, width, height, getStyle() & ~(WS_THICKFRAME | WS_MAXIMIZEBOX));
    }
    return m_core->initialize(false);
}

void CMainWindow::update()
{
    if (!m_core)
        return;
    m_core->update(m_fps->frameTime);
    // The message is queued, not handled here, so while the status stays at exit each further
    // update posts another one; onDestroy() copes with repeats.
    if (m_core->caret.status == CTolvane::STATUS_EXIT)
        postDestroy();
    m_fps->noWait = m_core->isSkipping();
}

void CMainWindow::draw()
{
    if (m_core && m_core->stage)
        m_core->stage->draw();
}

void CMainWindow::postDestroy()
{
    if (getHwnd())
        IWindowSystem::current().postMessage({getHwnd(), WM_DESTROY, 0, 0});
}

void CMainWindow::onDestroy()
{
    IWindowSystem& system = IWindowSystem::current();
    if (m_destroyHandled) {
        system.postQuit(0);
        return;
    }
    // Set before the save, so that a WM_DESTROY handled meanwhile could not start a second save.
    m_destroyHandled = true;
    // At the exit status the core has saved already.
    if (m_core->caret.status != CTolvane::STATUS_EXIT) {
        m_core->variables->setInt("s.status.fullscreenatexit", isFullscreen() ? 1 : 0);
        m_core->saveData->save(true, true, m_core->autosaveMode != 0 ? "autosave.dat" : "");
    }
    system.postQuit(0);
}

bool CMainWindow::onMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                            intptr_t& result)
{
    // Comes before the core check, so the base class gets the message even while there is no core.
    if (message == WM_SIZING)
        return CGameWindow::onMessage(window, message, wParam, lParam, result);
    if (!m_core)
        return true;
    switch (message) {
    case WM_DESTROY:
        onDestroy();
        return true;
    case WM_SIZE:
        if (!m_resizeGuard) {
            if (wParam == SIZE_RESTORED)
                m_core->onWindowResized();
            else if (wParam == SIZE_MAXIMIZED)
                m_core->onMaximize(true);
        }
        return true;
    case WM_PAINT:
        if (m_core->stage && m_core->stage->powerSaving != 0)
            m_core->stage->powerSaving = 2;
        return true;
    case WM_CLOSE:
        if (m_core->onWindowButton(0))
            return false;
        postDestroy();
        return true;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (m_screenSaver)
            postDestroy();
        return true;
    case WM_SYSKEYDOWN:
        if (m_screenSaver)
            postDestroy();
        if (wParam == VK_RETURN) {
            if (m_core->onWindowButton(1))
                return false;
            // Size messages delivered while onMaximize() runs come from the switch itself; the
            // guard makes WM_SIZE drop them instead of calling back into the core.
            m_resizeGuard = true;
            m_core->onMaximize(false);
            m_resizeGuard = false;
        } else if (wParam == VK_MENU || wParam == VK_F10) {
            return false;
        } else if (wParam == VK_F4) {
            if (m_core->onWindowButton(0))
                return false;
            postDestroy();
        }
        return true;
    case WM_SYSCOMMAND: {
        // Windows uses the low four bits of the command itself: a double click on the caption
        // sends 0xF032, which the mask turns into SC_MAXIMIZE, 0xF030.
        uintptr_t command = wParam & 0xFFF0;
        int button = command == SC_MINIMIZE ? 2 : command == SC_MAXIMIZE ? 1 : -1;
        if (button >= 0 && m_core->onWindowButton(button))
            return false;
        return true;
    }
    case WM_MOUSEMOVE: {
        if (m_screenSaver) {
            TPoint<int> at(loWord(static_cast<uintptr_t>(lParam)), hiWord(static_cast<uintptr_t>(lParam)));
            // 0, 0 stands for "no position yet". The first move is just recorded, say 400, 300; a
            // repeat of it is ignored, and 401, 300 closes the window.
            if (m_screenSaverMouseStart.getX() == 0 && m_screenSaverMouseStart.getY() == 0)
                m_screenSaverMouseStart = at;
            else if (at.getX() != m_screenSaverMouseStart.getX() || at.getY() != m_screenSaverMouseStart.getY())
                postDestroy();
        }
        // A cursor the scenario hid stays hidden.
        if (m_core->mouseAutoHideDelay != 0 && !m_core->cursorHidden) {
            if (m_core->lastMouseMove == 0)
                m_core->services->setCursorVisible(true);
            m_core->lastMouseMove = m_core->frameTime;
        }
        return true;
    }
    case WM_MOUSEWHEEL: {
        if (m_screenSaver)
            postDestroy();
        // Only a full notch counts: 120 or -120 turns the wheel, and a finer step such as 40 is
        // dropped.
        int delta = hiWord(wParam);
        if (delta == WHEEL_DELTA)
            m_core->input->setWheel(true);
        else if (delta == -WHEEL_DELTA)
            m_core->input->setWheel(false);
        return true;
    }
    default:
        return true;
    }
}

} // namespace tolvane
