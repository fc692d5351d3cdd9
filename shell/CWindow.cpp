/*
 * Creates, destroys and routes messages to windows through three process-wide registries: handles
 * to objects, parentless windows in creation order, and class names in use. A window is registered
 * before it receives WM_CREATE, so windowProc can find its object by handle. It is unregistered
 * before the native window is destroyed, so messages arriving that late find no owner and get the
 * system's default handling.
 */
#include "shell/CWindow.h"

#include "platform/IWindowSystem.h"

#include <algorithm>
#include <set>
#include <vector>

namespace tolvane {

namespace {

std::map<WindowHandle, CWindow*>& windows()
{
    static std::map<WindowHandle, CWindow*> map;
    return map;
}

std::vector<CWindow*>& topLevel()
{
    static std::vector<CWindow*> list;
    return list;
}

std::set<std::string>& classes()
{
    static std::set<std::string> names;
    return names;
}

} // namespace

CWindow::~CWindow()
{
    // During destruction this call reaches CWindow's own destroy, not an override. The top-level
    // entry outlives destroy and must go here, or getMainWindow could return a dangling pointer.
    destroy();
    auto& list = topLevel();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        list.erase(it);
    m_listeners.clear();
}

bool CWindow::create(int x, int y, int width, int height, void*, const std::string& className,
                     const std::string& title, uint32_t style, int showCommand, WindowHandle parent)
{
    // Creating again on the same object first gives up its old window and class name; otherwise
    // its own name would count as taken.
    destroy();
    IWindowSystem& system = IWindowSystem::current();
    m_style = style | WS_CLIPCHILDREN;
    m_className = className;
    m_showCommand = showCommand;
    m_parent = parent;
    system.getDesktopSize(m_desktopWidth, m_desktopHeight);

    int outerWidth = m_desktopWidth;
    int outerHeight = m_desktopHeight;
    // A zero width or height asks for the whole desktop. Otherwise the arguments are the client
    // size: 800 with a 16-pixel frame needs 816, which fails on an 800-wide desktop.
    if (width != 0 && height != 0) {
        system.getFrameSize(m_style, m_frameWidth, m_frameHeight);
        outerWidth = width + m_frameWidth;
        outerHeight = height + m_frameHeight;
    }
    if (outerWidth > m_desktopWidth || outerHeight > m_desktopHeight) {
        m_className.clear();
        return true;
    }
    // On a 1920-wide desktop an outer width of 816 gives x = 552.
    if (x == CENTERED)
        x = (m_desktopWidth - outerWidth) / 2;
    if (y == CENTERED)
        y = (m_desktopHeight - outerHeight) / 2;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    // With a zero dimension this ratio is meaningless and is replaced from the real client size
    // once the window exists.
    m_aspectRatio = static_cast<float>(width) / static_cast<float>(height);

    if (!classes().insert(className).second) {
        // The name belongs to another window. Clearing it here keeps a later destroy from
        // releasing that window's claim.
        m_className.clear();
        return true;
    }
    WindowRequest request;
    request.title = title;
    request.x = x;
    request.y = y;
    request.width = outerWidth - m_frameWidth;
    request.height = outerHeight - m_frameHeight;
    request.style = m_style;
    request.parent = parent;
    request.openGl = m_openGl;
    WindowHandle window = nullptr;
    if (system.createWindow(request, window)) {
        classes().erase(className);
        m_className.clear();
        return true;
    }
    m_window = window;
    windows()[window] = this;
    if (width == 0 || height == 0) {
        // The window took the desktop's size: its shape is the real one.
        int cw = 0;
        int ch = 0;
        system.getClientSize(window, cw, ch);
        m_aspectRatio = static_cast<float>(cw) / static_cast<float>(ch);
    }
    // The window learns of itself before it is shown, as at creation.
    windowProc({window, WM_CREATE, 0, 0});
    // A WM_CREATE handler may have called destroy, which nulls the handle; creation then counts as
    // failed.
    if (!m_window)
        return true;
    system.showWindow(window, showCommand);
    // The flag keeps a recreated window from being listed twice, so it also keeps its original
    // place.
    if (!parent && !m_inTopLevelList) {
        topLevel().push_back(this);
        m_inTopLevelList = true;
    }
    return false;
}

void CWindow::setStyle(int x, int y, int width, int height, uint32_t style)
{
    IWindowSystem& system = IWindowSystem::current();
    system.getFrameSize(style, m_frameWidth, m_frameHeight);
    int outerWidth = width + m_frameWidth;
    int outerHeight = height + m_frameHeight;
    if (x == CENTERED)
        x = (m_desktopWidth - outerWidth) / 2;
    if (y == CENTERED)
        y = (m_desktopHeight - outerHeight) / 2;
    if (!m_window)
        return;
    system.setWindowStyle(m_window, style);
    system.setWindowRect(m_window, x, y, outerWidth, outerHeight);
    system.showWindow(m_window, SW_SHOW);
}

void CWindow::destroy()
{
    if (m_window) {
        // The handle is saved and the members reset first, so a nested destroy from a message sent
        // meanwhile has no window left to destroy.
        WindowHandle window = m_window;
        windows().erase(window);
        m_window = nullptr;
        m_deviceContext = nullptr;
        IWindowSystem::current().destroyWindow(window);
    }
    if (!m_className.empty()) {
        classes().erase(m_className);
        m_className.clear();
    }
}

void CWindow::addMessageListener(const void* owner, MessageListener listener)
{
    m_listeners[owner] = std::move(listener);
}

void CWindow::removeMessageListener(const void* owner)
{
    m_listeners.erase(owner);
}

bool CWindow::onMessage(WindowHandle, uint32_t, uintptr_t, intptr_t, intptr_t&)
{
    return true;
}

bool CWindow::dispatchMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                              intptr_t& result)
{
    result = 0;
    // A listener may remove itself or others while it runs: walk by key.
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        const void* owner = it->first;
        // Runs a copy, since a listener that removes itself would otherwise destroy the function
        // being executed.
        MessageListener listener = it->second;
        if (!listener(window, message, wParam, lParam, result))
            return false;
        // Finds the next greater key even if this owner was erased. A listener added during the
        // walk still gets this message if its key is greater.
        it = m_listeners.upper_bound(owner);
    }
    return onMessage(window, message, wParam, lParam, result);
}

intptr_t CWindow::windowProc(const PlatformMessage& message)
{
    IWindowSystem& system = IWindowSystem::current();
    if (!message.window)
        return 0;
    CWindow* owner = fromHandle(message.window);
    if (!owner)
        return system.finishMessage(message, true, 0);
    // Refreshed before dispatch, so listeners already see the new desktop size.
    if (message.code == WM_DISPLAYCHANGE)
        system.getDesktopSize(owner->m_desktopWidth, owner->m_desktopHeight);
    intptr_t result = 0;
    bool defaultDue = owner->dispatchMessage(message.window, message.code, message.wParam, message.lParam, result);
    return system.finishMessage(message, defaultDue, result);
}

CWindow* CWindow::fromHandle(WindowHandle window)
{
    auto it = windows().find(window);
    return it == windows().end() ? nullptr : it->second;
}

CWindow* CWindow::getMainWindow()
{
    // A destroyed window still counts as the main window until its object is deleted.
    return topLevel().empty() ? nullptr : topLevel().front();
}

void* CWindow::getNativeWindow() const
{
    return m_window ? IWindowSystem::current().getNativeWindow(m_window) : nullptr;
}

} // namespace tolvane
