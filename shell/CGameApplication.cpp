/*
 * A frame starts only once the message queue is empty, and the pacer runs before update because
 * its skipDraw then decides whether draw follows.
 */
#include "shell/CGameApplication.h"

#include "platform/IWindowSystem.h"
#include "shell/CWindow.h"

namespace tolvane {

int CGameApplication::run()
{
    IWindowSystem& system = IWindowSystem::current();
    for (;;) {
        PlatformMessage message;
        if (system.peekMessage(message)) {
            if (message.code == WM_QUIT)
                return 0;
            CWindow::windowProc(message);
            continue;
        }
        m_fps->wait();
        update();
        if (!m_fps->skipDraw)
            draw();
    }
}

} // namespace tolvane
