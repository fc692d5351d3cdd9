/*
 * Declares the scripted desktop with its two sides: the IWindowSystem calls made by the code under
 * test, and the setters, queue functions and readers a test uses around them. Both work on the
 * same members, so what a test sets is what the next call reports. Setters change state without
 * queuing messages; a test that wants an event as well must queue it.
 */
#pragma once

#include "platform/IWindowSystem.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

// A desktop made of data: windows are records, events are scripted, input
// is set by the test, and every call that changes something is recorded as
// one line of text ("create 1 800x600+240+212", "rect 1 ...").
class CFakeWindowSystem : public IWindowSystem {
public:
    // One window's record, created by createWindow and dropped by destroyWindow; tests can read
    // and change it through find.
    struct Window {
        // Stays as passed to createWindow; later changes go to the fields below.
        WindowRequest request;
        PlatformRect rect; // outer
        uint32_t style = 0;
        bool visible = false;
        // While set, getClientRect fails, though getClientSize still reports the size from the
        // rectangle.
        bool minimized = false;
        bool fullscreen = false;
        std::string title;
    };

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
    // Changes only through setFocus and when the focused window is destroyed; creating or showing
    // a window does not move it.
    WindowHandle getFocusWindow() override { return m_focus; }
    bool isKeyDown(int key) override { return m_keysDown.count(key) != 0; }
    bool areButtonsSwapped() override { return m_swapped; }
    bool getCursorPos(WindowHandle window, int& x, int& y) override;
    void warpCursor(WindowHandle window, int x, int y) override;
    void setCursorVisible(bool visible) override;
    bool readJoystick(JoystickState& state) override;
    bool hasTouchScreen() override { return m_touchScreen; }
    bool getTouchInput(intptr_t batch, std::vector<TouchInput>& inputs) override;
    void closeTouchInput(intptr_t batch) override;
    void startTextInput() override;
    void stopTextInput() override;
    void* getNativeWindow(WindowHandle window) override;
    void showMessageBox(WindowHandle window, const std::string& title, const std::string& text) override;

    // --- the test's side ---------------------------------------------------
    void setDesktopSize(int width, int height) { m_desktopWidth = width; m_desktopHeight = height; }
    void setDesktopScale(float scale) { m_desktopScale = scale; }
    // Frame of styles with a caption; popups and children have none.
    void setFrameSize(int width, int height) { m_frameWidth = width; m_frameHeight = height; }
    // While on, createWindow fails without using up an id or adding to the record.
    void setRefuseWindows(bool on) { m_refuse = on; }
    void setFocus(WindowHandle window) { m_focus = window; }
    // Affects isKeyDown alone; a key message has to be queued separately.
    void setKeyDown(int key, bool down);
    void setButtonsSwapped(bool on) { m_swapped = on; }
    // Screen position of the cursor; none until set.
    void setCursor(int screenX, int screenY) { m_cursor = {screenX, screenY}; }
    // Back to no cursor, which makes getCursorPos fail.
    void clearCursor() { m_cursor.reset(); }
    // An empty value means no joystick, and readJoystick then fails.
    void setJoystick(const std::optional<JoystickState>& state) { m_joystick = state; }
    void setTouchScreen(bool on) { m_touchScreen = on; }
    // Queues a WM_TOUCH for the window with these fingers.
    void queueTouch(WindowHandle window, const std::vector<TouchInput>& inputs);
    // Queues the message as given. WM_SIZING belongs in queueSizing instead, since it needs a
    // rectangle stored with it.
    void queue(WindowHandle window, uint32_t code, uintptr_t wParam = 0, intptr_t lParam = 0);
    // The user drags an edge: WM_SIZING with the proposed rectangle; what
    // the handlers leave in it becomes the window's rectangle.
    void queueSizing(WindowHandle window, int edge, const PlatformRect& proposed);

    // Null for an unknown or destroyed window. The pointer stays valid while other windows come
    // and go, until this one is destroyed.
    Window* find(WindowHandle window);
    const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // True from the call of postQuit on, even while WM_QUIT still waits in the queue.
    bool quitPosted() const { return m_quit; }
    int quitCode() const { return m_quitCode; }
    bool isTextInputOn() const { return m_textInput; }
    bool isCursorVisible() const { return m_cursorVisible; }
    const std::vector<std::string>& messageBoxes() const { return m_boxes; }
    size_t pendingMessages() const { return m_queue.size(); }

private:
    void record(std::string line) { m_calls.push_back(std::move(line)); }
    // A handle is the id cast to a pointer. Null gives 0, which matches no window because ids
    // start at 1.
    static int idOf(WindowHandle window) { return static_cast<int>(reinterpret_cast<intptr_t>(window)); }

    std::map<int, Window> m_windows;
    int m_nextId = 1;
    int m_desktopWidth = 1280;
    int m_desktopHeight = 1024;
    float m_desktopScale = 1.0f;
    // The width covers both sides and the height covers caption and bottom edge, so 16x39 means
    // borders of 8 and a caption of 31.
    int m_frameWidth = 16;
    int m_frameHeight = 39;
    bool m_refuse = false;
    WindowHandle m_focus = nullptr;
    std::set<int> m_keysDown;
    bool m_swapped = false;
    // In screen coordinates; getCursorPos and warpCursor convert from and to the client area.
    std::optional<std::pair<int, int>> m_cursor;
    bool m_cursorVisible = true;
    std::optional<JoystickState> m_joystick;
    bool m_touchScreen = false;
    // Batches by the number sent in lParam, kept from queueTouch until closeTouchInput or
    // finishMessage removes them.
    std::map<intptr_t, std::vector<TouchInput>> m_touchBatches;
    intptr_t m_nextBatch = 1;
    // Read from the front. New messages join at the back, except the WM_DESTROY that finishMessage
    // puts first.
    std::deque<PlatformMessage> m_queue;
    // One for each WM_SIZING from queueSizing, in the same order. Handlers hold a pointer to the
    // front element, so the container must not move its elements when more are appended, as a
    // vector would.
    std::deque<PlatformRect> m_sizingRects;
    bool m_quit = false;
    int m_quitCode = 0;
    bool m_textInput = false;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_calls;
};

} // namespace tolvane
