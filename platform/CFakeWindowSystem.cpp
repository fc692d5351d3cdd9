/*
 * Plays the part of a desktop without one: windows live in a map by id, messages in a queue, and
 * calls that change windows or the cursor add a line to the record. A caller takes a message with
 * peekMessage, handles it and passes it to finishMessage, which applies the default action and
 * releases what came with the message. Sizing rectangles and touch batches are stored beside the
 * queue until then. Functions that return bool for success or failure return true on failure.
 */
#include "platform/CFakeWindowSystem.h"

#include <string>

namespace tolvane {

namespace {
std::string rectText(const PlatformRect& r)
{
    return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
           std::to_string(r.left) + "+" + std::to_string(r.top);
}
} // namespace

CFakeWindowSystem::Window* CFakeWindowSystem::find(WindowHandle window)
{
    auto it = m_windows.find(idOf(window));
    return it == m_windows.end() ? nullptr : &it->second;
}

bool CFakeWindowSystem::createWindow(const WindowRequest& request, WindowHandle& window)
{
    if (m_refuse)
        return true;
    // Ids count up and are not reused, so a handle kept after its window is destroyed finds
    // nothing rather than a newer window.
    int id = m_nextId++;
    Window w;
    w.request = request;
    w.style = request.style;
    w.title = request.title;
    int fw = 0;
    int fh = 0;
    // The requested size is that of the client area and the frame is added to it: a captioned
    // 800x600 at 240,212 with a 16x39 frame is recorded as 816x639+240+212.
    getFrameSize(request.style, fw, fh);
    w.rect = {request.x, request.y, request.x + request.width + fw, request.y + request.height + fh};
    m_windows[id] = w;
    window = reinterpret_cast<WindowHandle>(static_cast<intptr_t>(id));
    record("create " + std::to_string(id) + " " + rectText(w.rect));
    return false;
}

void CFakeWindowSystem::destroyWindow(WindowHandle window)
{
    // Destroying an unknown window, or the same one twice, leaves no line in the record.
    if (m_windows.erase(idOf(window)))
        record("destroy " + std::to_string(idOf(window)));
    if (m_focus == window)
        m_focus = nullptr;
}

void CFakeWindowSystem::getDesktopSize(int& width, int& height)
{
    width = m_desktopWidth;
    height = m_desktopHeight;
}

float CFakeWindowSystem::getDesktopScale()
{
    return m_desktopScale;
}

void CFakeWindowSystem::getFrameSize(uint32_t style, int& width, int& height)
{
    bool framed = (style & WS_CAPTION) != 0 && (style & WS_POPUP) == 0;
    width = framed ? m_frameWidth : 0;
    height = framed ? m_frameHeight : 0;
}

void CFakeWindowSystem::setWindowStyle(WindowHandle window, uint32_t style)
{
    if (Window* w = find(window)) {
        w->style = style;
        char text[16];
        snprintf(text, sizeof text, "%08x", style);
        record("style " + std::to_string(idOf(window)) + " " + text);
    }
}

void CFakeWindowSystem::setWindowRect(WindowHandle window, int x, int y, int width, int height)
{
    if (Window* w = find(window)) {
        w->rect = {x, y, x + width, y + height};
        record("rect " + std::to_string(idOf(window)) + " " + rectText(w->rect));
    }
}

bool CFakeWindowSystem::getWindowRect(WindowHandle window, PlatformRect& rect)
{
    Window* w = find(window);
    if (!w)
        return true;
    rect = w->rect;
    return false;
}

void CFakeWindowSystem::getClientSize(WindowHandle window, int& width, int& height)
{
    // An unknown window reports a size of zero by zero.
    width = height = 0;
    if (Window* w = find(window)) {
        int fw = 0;
        int fh = 0;
        getFrameSize(w->style, fw, fh);
        width = w->rect.right - w->rect.left - fw;
        height = w->rect.bottom - w->rect.top - fh;
    }
}

bool CFakeWindowSystem::getClientRect(WindowHandle window, PlatformRect& rect)
{
    Window* w = find(window);
    if (!w || w->minimized)
        return true;
    // The frame's width is shared by the two sides and the bottom edge; the
    // rest of its height is the caption.
    int fw = 0;
    int fh = 0;
    getFrameSize(w->style, fw, fh);
    // A 16x39 frame takes 8 from the left, right and bottom and 31 from the top. With an odd width
    // such as 17 the right side takes the extra pixel, 9 against 8, so the width still agrees with
    // getClientSize.
    rect.left = w->rect.left + fw / 2;
    rect.top = w->rect.top + fh - fw / 2;
    rect.right = w->rect.right - (fw - fw / 2);
    rect.bottom = w->rect.bottom - fw / 2;
    return false;
}

void CFakeWindowSystem::setFullscreen(WindowHandle window, bool on)
{
    if (Window* w = find(window)) {
        w->fullscreen = on;
        // Turning fullscreen off leaves the rectangle at desktop size; the caller restores it with
        // setWindowRect.
        if (on)
            w->rect = {0, 0, m_desktopWidth, m_desktopHeight};
        record(std::string("fullscreen ") + std::to_string(idOf(window)) + (on ? " on" : " off"));
    }
}

void CFakeWindowSystem::showWindow(WindowHandle window, int command)
{
    if (Window* w = find(window)) {
        // Everything but SW_HIDE counts as visible, even minimizing. The minimized flag is cleared
        // by SW_RESTORE alone, so SW_SHOW on a minimized window leaves it set.
        w->visible = command != SW_HIDE;
        if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED)
            w->minimized = true;
        else if (command == SW_RESTORE)
            w->minimized = false;
        record("show " + std::to_string(idOf(window)) + " " + std::to_string(command));
    }
}

bool CFakeWindowSystem::isMinimized(WindowHandle window)
{
    Window* w = find(window);
    return w && w->minimized;
}

void CFakeWindowSystem::setTitle(WindowHandle window, const std::string& title)
{
    if (Window* w = find(window))
        w->title = title;
}

bool CFakeWindowSystem::peekMessage(PlatformMessage& message)
{
    if (m_queue.empty())
        return false;
    message = m_queue.front();
    m_queue.pop_front();
    // The pointer is filled in on delivery and lets the handlers change the stored rectangle in
    // place. It is valid until finishMessage drops that rectangle, so a WM_SIZING must be finished
    // before the next one is read, or both get the same rectangle.
    if (message.code == WM_SIZING && !m_sizingRects.empty())
        message.lParam = reinterpret_cast<intptr_t>(&m_sizingRects.front());
    return true;
}

void CFakeWindowSystem::postMessage(const PlatformMessage& message)
{
    m_queue.push_back(message);
}

void CFakeWindowSystem::postQuit(int exitCode)
{
    m_quit = true;
    m_quitCode = exitCode;
    // WM_QUIT waits behind the messages already queued, while m_quit is set at once.
    m_queue.push_back({nullptr, WM_QUIT, static_cast<uintptr_t>(exitCode), 0});
}

intptr_t CFakeWindowSystem::finishMessage(const PlatformMessage& message, bool defaultDue, intptr_t result)
{
    if (message.code == WM_SIZING && !m_sizingRects.empty()) {
        if (Window* w = find(message.window))
            w->rect = m_sizingRects.front();
        // Dropped even when the window is gone, so that the remaining rectangles still match their
        // messages.
        m_sizingRects.pop_front();
    }
    // Closes the batch whether or not a handler did; closing it twice does nothing.
    if (message.code == WM_TOUCH)
        closeTouchInput(message.lParam);
    if (!defaultDue)
        return result;
    // The window is removed at once, and WM_DESTROY goes to the front so that it is the next
    // message read. By then find no longer knows the handle. A second WM_CLOSE for the same window
    // does nothing.
    if (message.code == WM_CLOSE && find(message.window)) {
        destroyWindow(message.window);
        m_queue.push_front({message.window, WM_DESTROY, 0, 0});
    }
    return 0;
}

void CFakeWindowSystem::setKeyDown(int key, bool down)
{
    if (down)
        m_keysDown.insert(key);
    else
        m_keysDown.erase(key);
}

bool CFakeWindowSystem::getCursorPos(WindowHandle window, int& x, int& y)
{
    Window* w = find(window);
    if (!w || !m_cursor)
        return true;
    int fw = 0;
    int fh = 0;
    getFrameSize(w->style, fw, fh);
    // The client area sits below the caption, centred between the borders.
    x = m_cursor->first - w->rect.left - fw / 2;
    // With the window at 240,212 and a 16x39 frame, a cursor at 300,300 on the screen reads as
    // 52,57. warpCursor applies the same offsets the other way round.
    y = m_cursor->second - w->rect.top - (fh - fw / 2);
    return false;
}

void CFakeWindowSystem::warpCursor(WindowHandle window, int x, int y)
{
    if (Window* w = find(window)) {
        int fw = 0;
        int fh = 0;
        getFrameSize(w->style, fw, fh);
        // Gives the desktop a cursor even if none was set before.
        m_cursor = {x + w->rect.left + fw / 2, y + w->rect.top + (fh - fw / 2)};
        record("warp " + std::to_string(idOf(window)) + " " + std::to_string(x) + "," + std::to_string(y));
    }
}

void CFakeWindowSystem::setCursorVisible(bool visible)
{
    m_cursorVisible = visible;
    record(visible ? "cursor shown" : "cursor hidden");
}

bool CFakeWindowSystem::readJoystick(JoystickState& state)
{
    if (!m_joystick)
        return true;
    state = *m_joystick;
    return false;
}

bool CFakeWindowSystem::getTouchInput(intptr_t batch, std::vector<TouchInput>& inputs)
{
    auto it = m_touchBatches.find(batch);
    if (it == m_touchBatches.end())
        return true;
    // A copy: the batch stays readable until it is closed.
    inputs = it->second;
    return false;
}

void CFakeWindowSystem::closeTouchInput(intptr_t batch)
{
    m_touchBatches.erase(batch);
}

void CFakeWindowSystem::startTextInput()
{
    m_textInput = true;
    record("text input on");
}

void CFakeWindowSystem::stopTextInput()
{
    m_textInput = false;
    record("text input off");
}

void* CFakeWindowSystem::getNativeWindow(WindowHandle)
{
    // Scripted windows have no platform window behind them to draw into.
    return nullptr;
}

void CFakeWindowSystem::showMessageBox(WindowHandle, const std::string& title, const std::string& text)
{
    // Boxes are kept in a list of their own and do not appear in calls().
    m_boxes.push_back(title + ": " + text);
}

void CFakeWindowSystem::queueTouch(WindowHandle window, const std::vector<TouchInput>& inputs)
{
    intptr_t batch = m_nextBatch++;
    m_touchBatches[batch] = inputs;
    // As with the real message, wParam carries the number of fingers and lParam the handle to
    // fetch them with.
    queue(window, WM_TOUCH, inputs.size(), batch);
}

void CFakeWindowSystem::queue(WindowHandle window, uint32_t code, uintptr_t wParam, intptr_t lParam)
{
    m_queue.push_back({window, code, wParam, lParam});
}

void CFakeWindowSystem::queueSizing(WindowHandle window, int edge, const PlatformRect& proposed)
{
    // lParam stays 0 here, because peekMessage supplies the pointer to the rectangle on delivery.
    m_sizingRects.push_back(proposed);
    queue(window, WM_SIZING, static_cast<uintptr_t>(edge), 0);
}

} // namespace tolvane
