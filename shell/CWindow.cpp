#include "shell/CWindow.h"

namespace tolvane {

CWindow::~CWindow()
{
    destroy();
}

bool CWindow::create(int, int, int, int, void*, const std::string&, const std::string&, uint32_t, int, WindowHandle)
{
    return true;
}

void CWindow::setStyle(int, int, int, int, uint32_t)
{
}

void CWindow::destroy()
{
    m_window = nullptr;
    m_deviceContext = nullptr;
    m_className.clear();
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
        MessageListener listener = it->second;
        if (!listener(window, message, wParam, lParam, result))
            return false;
        it = m_listeners.upper_bound(owner);
    }
    return onMessage(window, message, wParam, lParam, result);
}

} // namespace tolvane
