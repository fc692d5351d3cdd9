#pragma once

#include "platform/WindowMessages.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// One finger of a WM_TOUCH batch: position in hundredths of a client pixel
// of the window that received the message.
struct TouchInput {
    int32_t x = 0;
    int32_t y = 0;
    int32_t id = 0;
    uint32_t flags = 0;
};

// The first joystick, read like a standard joystick record: axes X, Y, Z,
// Rx, Ry, Rz and two sliders in -1000..1000; hats in hundredths of a degree
// clockwise from up, 0xFFFFFFFF when centred; buttons with the top bit set
// while pressed.
struct JoystickState {
    std::array<int32_t, 8> axes{};
    std::array<uint32_t, 4> hats{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::array<uint8_t, 32> buttons{};
};

struct WindowRequest {
    std::string title; // UTF-8
    int x = 0;
    int y = 0;
    int width = 0; // client size
    int height = 0;
    uint32_t style = 0;
    WindowHandle parent = nullptr;
    // Made for an OpenGL context; a system without OpenGL makes it plain.
    bool openGl = false;
};

// Windows, events and input of the desktop. The SDL backend serves the
// program; the fake one scripts everything for tests. Every call happens on
// the main thread.
class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    // The system the shell uses; a test or the entry point may put one in
    // place (nullptr restores the inert default, which has no windows).
    static IWindowSystem& current();
    static void setCurrent(IWindowSystem* system);

    // True on failure.
    virtual bool createWindow(const WindowRequest& request, WindowHandle& window) = 0;
    // Unknown or already destroyed handles are ignored.
    virtual void destroyWindow(WindowHandle window) = 0;
    virtual void getDesktopSize(int& width, int& height) = 0;
    // The desktop's pixels per inch over 96.
    virtual float getDesktopScale() = 0;
    // Outer minus client size for a style.
    virtual void getFrameSize(uint32_t style, int& width, int& height) = 0;
    virtual void setWindowStyle(WindowHandle window, uint32_t style) = 0;
    // Outer rectangle in screen pixels.
    virtual void setWindowRect(WindowHandle window, int x, int y, int width, int height) = 0;
    virtual bool getWindowRect(WindowHandle window, PlatformRect& rect) = 0;
    virtual void getClientSize(WindowHandle window, int& width, int& height) = 0;
    // The client area in screen pixels, for windows laid over it; true when
    // there is none (unknown or minimized window).
    virtual bool getClientRect(WindowHandle window, PlatformRect& rect) = 0;
    // Borderless over the whole monitor the window is on, or back.
    virtual void setFullscreen(WindowHandle window, bool on) = 0;
    virtual void showWindow(WindowHandle window, int command) = 0;
    virtual bool isMinimized(WindowHandle window) = 0;
    virtual void setTitle(WindowHandle window, const std::string& title) = 0;

    // Takes the oldest waiting message; false when none is waiting.
    virtual bool peekMessage(PlatformMessage& message) = 0;
    virtual void postMessage(const PlatformMessage& message) = 0;
    virtual void postQuit(int exitCode) = 0;
    // After the shell's handlers: the backend's default action when
    // defaultDue, and for some messages (sizing, minimize) the correction of
    // what the system already did. Returns the message's result.
    virtual intptr_t finishMessage(const PlatformMessage& message, bool defaultDue, intptr_t result) = 0;

    virtual WindowHandle getFocusWindow() = 0;
    // Virtual-key codes; 1, 2 and 4 to 6 are mouse buttons, read globally.
    virtual bool isKeyDown(int key) = 0;
    virtual bool areButtonsSwapped() = 0;
    // Cursor in the window's client pixels; true when there is none.
    virtual bool getCursorPos(WindowHandle window, int& x, int& y) = 0;
    virtual void warpCursor(WindowHandle window, int x, int y) = 0;
    virtual void setCursorVisible(bool visible) = 0;

    // True when no joystick can be read.
    virtual bool readJoystick(JoystickState& state) = 0;
    virtual bool hasTouchScreen() = 0;
    // The fingers of a WM_TOUCH message; true when the batch is gone.
    virtual bool getTouchInput(intptr_t batch, std::vector<TouchInput>& inputs) = 0;
    virtual void closeTouchInput(intptr_t batch) = 0;

    virtual void startTextInput() = 0;
    virtual void stopTextInput() = 0;

    // The backend's own window object (SDL_Window* for SDL), for renderers.
    virtual void* getNativeWindow(WindowHandle window) = 0;
    // Title and text in UTF-8; also written to standard error.
    virtual void showMessageBox(WindowHandle window, const std::string& title, const std::string& text) = 0;
};

} // namespace tolvane
