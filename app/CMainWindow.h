#pragma once

#include "foundation/TPoint.h"
#include "shell/CGameApplication.h"
#include "shell/CGameWindow.h"

#include <memory>

namespace tolvane {

class CTolvane;
class CTolvaneServices;

// The game's window and application in one: creating it creates the engine
// core and boots the first scenario; each frame runs the core's update and
// the stage's draw; window events become core calls (close, maximize,
// fullscreen, resize, wheel), screen-saver mode ends on any input, and the
// state is saved when the window goes.
//
// SDL never holds the event loop while a window is moved or sized, so no
// second thread draws during such loops.
class CMainWindow : public CGameApplication, public CGameWindow {
public:
    // services: what the core makes its parts with; null takes the real ones.
    explicit CMainWindow(std::shared_ptr<CTolvaneServices> services = nullptr);
    ~CMainWindow() override;

    // True on failure: no window (then getHwnd is null), or the core could
    // not boot (the window exists).
    bool create(int x, int y, int width, int height, void* icon, const std::string& className,
                const std::string& title, uint32_t style, int showCommand, WindowHandle parent) override;
    void update() override;
    void draw() override;
    bool onMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                   intptr_t& result) override;

    const std::shared_ptr<CTolvane>& getCore() const { return m_core; }
    // The failed create already showed the player why.
    bool isFailureShown() const { return m_failureShown; }

protected:
    void postDestroy();
    void onDestroy();

    std::shared_ptr<CTolvaneServices> m_services;
    std::shared_ptr<CTolvane> m_core;
    bool m_resizeGuard = false;
    bool m_screenSaver = false;
    TPoint<int> m_screenSaverMouseStart{0, 0};
    // The first WM_DESTROY saves; later ones (a screen saver posts one per
    // input) only end the loop.
    bool m_destroyHandled = false;
    bool m_failureShown = false;
};

} // namespace tolvane
