#pragma once

#include "platform/CWheelNotches.h"
#include "platform/IWindowSystem.h"

#include <deque>
#include <map>

struct SDL_Window;
struct _SDL_Joystick;
union SDL_Event;

namespace tolvane {

// Windows and input through SDL. Needs SDL's video subsystem started
// (CSdlRuntime). Window handles are SDL window ids. SDL sizes client areas,
// so frames count as 0 and outer rectangles are client rectangles.
//
// SDL tells of a resize or a minimize after it happened; the shell's answer
// to WM_SIZING and WM_SYSCOMMAND is applied afterwards as a correction.
class CSdlWindowSystem : public IWindowSystem {
public:
    CSdlWindowSystem();
    ~CSdlWindowSystem() override;

    bool createWindow(const WindowRequest& request, WindowHandle& window) override;
    void destroyWindow(WindowHandle window) override;
    void getDesktopSize(int& width, int& height) override;
    float getDesktopScale() override;
    void getFrameSize(uint32_t style, int& width, int& height) override;
    void setWindowStyle(WindowHandle window, uint32_t style) override;
    void setWindowRect(WindowHandle window, int x, int y, int width, int height) override;
    bool getWindowRect(WindowHandle window, PlatformRect& rect) override;
    void getClientSize(WindowHandle window, int& width, int& height) override;
    bool getClientRect(WindowHandle window, PlatformRect& rect) override;
    void setFullscreen(WindowHandle window, bool on) override;
    void showWindow(WindowHandle window, int command) override;
    bool isMinimized(WindowHandle window) override;
    void setTitle(WindowHandle window, const std::string& title) override;
    bool peekMessage(PlatformMessage& message) override;
    void postMessage(const PlatformMessage& message) override;
    void postQuit(int exitCode) override;
    intptr_t finishMessage(const PlatformMessage& message, bool defaultDue, intptr_t result) override;
    WindowHandle getFocusWindow() override;
    bool isKeyDown(int key) override;
    bool areButtonsSwapped() override { return false; }
    bool getCursorPos(WindowHandle window, int& x, int& y) override;
    void warpCursor(WindowHandle window, int x, int y) override;
    void setCursorVisible(bool visible) override;
    bool readJoystick(JoystickState& state) override;
    bool hasTouchScreen() override;
    bool getTouchInput(intptr_t batch, std::vector<TouchInput>& inputs) override;
    void closeTouchInput(intptr_t batch) override;
    void startTextInput() override;
    void stopTextInput() override;
    void* getNativeWindow(WindowHandle window) override;
    void showMessageBox(WindowHandle window, const std::string& title, const std::string& text) override;

private:
    struct Window {
        SDL_Window* window = nullptr;
        // The rectangle as the shell last saw it (before a pending resize).
        PlatformRect known;
        PlatformRect proposed;
        // SC_MAXIMIZE and then SIZE_MAXIMIZED went out for the current
        // maximize: the shell hears of one maximize once, whichever of the
        // size change and the state change SDL tells first.
        bool maximizeAsked = false;
        bool maximizeReported = false;
    };
    Window* find(WindowHandle window);
    void translate(const SDL_Event& event);
    void push(WindowHandle window, uint32_t code, uintptr_t wParam, intptr_t lParam);

    std::map<uint32_t, Window> m_windows;
    std::deque<PlatformMessage> m_queue;
    std::map<intptr_t, std::vector<TouchInput>> m_touchBatches;
    intptr_t m_nextBatch = 1;
    CWheelNotches m_wheel;
    _SDL_Joystick* m_joystick = nullptr;
    bool m_joystickStarted = false;
};

} // namespace tolvane
