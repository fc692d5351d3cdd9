/*
 * Carries Win32-style window messages over SDL windows and input. While m_queue is empty,
 * peekMessage polls SDL, and translate turns an event into any number of queued messages, or none.
 * Once the shell has handled a message, finishMessage applies what is left to do: it corrects or
 * closes the window, frees touch data, and may put a follow-up message at the front of the queue.
 * m_windows, keyed by SDL window id, holds the last known rectangle and the maximize flags that
 * both steps compare and update. Calls that can fail return true on failure.
 */
#include "platform/CSdlWindowSystem.h"

#include "platform/CImeContext.h"
#include "platform/CWidgetWindow.h"
#include "platform/VirtualKeys.h"

#include <SDL.h>

#include <cstdio>

namespace tolvane {

namespace {

// The id travels in the pointer value itself and is not an address. A null handle gives 0, which
// SDL uses for no window, so a lookup finds nothing.
uint32_t idOf(WindowHandle window)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

WindowHandle handleOf(uint32_t id)
{
    return reinterpret_cast<WindowHandle>(static_cast<uintptr_t>(id));
}

int32_t scaleAxis(int16_t value)
{
    // -32768..32767 onto -1000..1000, symmetric around 0.
    int32_t v = value < -32767 ? -32767 : value;
    // The product stays within 32767000, and the division truncates toward 0: 16384 gives 16384000
    // / 32767 = 500, and -16 gives 0.
    return v * 1000 / 32767;
}

// Angles are hundredths of a degree clockwise from up. A centred hat gives 0xFFFFFFFF, so it
// cannot be mistaken for up, which is 0.
uint32_t hatAngle(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return 0xFFFFFFFFu;
    }
}

// Appends the UTF-16 units of UTF-8 text; broken sequences are skipped.
void utf16Units(const char* text, std::vector<uint16_t>& units)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p;
        // The high bits of the lead byte tell how many bytes follow: 0xC3 >> 5 is 6, so one. A
        // stray continuation byte, or a lead such as 0xFF, gives -1 and is skipped alone.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            ++p;
            continue;
        }
        // Keeps the lead byte's own value bits, 0x1F, 0x0F or 0x07 for one, two or three extra
        // bytes. 0xC3 0xA9 becomes 3, then 3 << 6 | 0x29 = 0xE9.
        c &= extra == 0 ? 0x7F : (0x3F >> extra);
        ++p;
        bool broken = false;
        for (int i = 0; i < extra; ++i) {
            // The terminating zero fails this test too, so text cut off within a sequence is not
            // read past its end. p stays on the offending byte, which is then tried as a new lead.
            if ((*p & 0xC0) != 0x80) {
                broken = true;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (broken)
            continue;
        if (c >= 0x10000) {
            // Beyond 0xFFFF a surrogate pair is needed: 0x1F600 leaves 0xF600, which gives 0xD83D
            // and 0xDE00.
            c -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(c));
        }
    }
}

} // namespace

CSdlWindowSystem::CSdlWindowSystem()
{
    // Touch and mouse stay apart: the shell turns touches into its own keys.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // With this on, closing the last window would bring an SDL_QUIT besides the window's own close
    // event, and translate would queue a second WM_CLOSE.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_EnableScreenSaver();
    // An input method would take key presses meant for the game.
    SDL_StopTextInput();
    // Failure here is not fatal: readJoystick then reports no device, and the destructor leaves
    // the subsystem alone.
    m_joystickStarted = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

CSdlWindowSystem::~CSdlWindowSystem()
{
    // The device has to be closed before its subsystem is shut down.
    if (m_joystick)
        SDL_JoystickClose(m_joystick);
    for (auto& [id, w] : m_windows)
        SDL_DestroyWindow(w.window);
    if (m_joystickStarted)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

CSdlWindowSystem::Window* CSdlWindowSystem::find(WindowHandle window)
{
    auto it = m_windows.find(idOf(window));
    return it == m_windows.end() ? nullptr : &it->second;
}

bool CSdlWindowSystem::createWindow(const WindowRequest& request, WindowHandle& window)
{
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (request.style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    // A popup is borderless even when it also asks for a caption. setWindowStyle keeps the same
    // rule.
    if (!(request.style & WS_CAPTION) || (request.style & WS_POPUP))
        flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* w = nullptr;
    if (request.openGl)
        w = SDL_CreateWindow(request.title.c_str(), request.x, request.y, request.width, request.height, flags | SDL_WINDOW_OPENGL);
    // Without OpenGL (the dummy driver) the software renderer still draws.
    if (!w)
        w = SDL_CreateWindow(request.title.c_str(), request.x, request.y, request.width, request.height, flags);
    // On failure the caller's handle is left untouched.
    if (!w)
        return true;
    uint32_t id = SDL_GetWindowID(w);
    Window& record = m_windows[id];
    record.window = w;
    // Taken from the request without asking SDL, so a first size event that matches the request
    // does not count as a resize.
    record.known = {request.x, request.y, request.x + request.width, request.y + request.height};
    window = handleOf(id);
    return false;
}

void CSdlWindowSystem::destroyWindow(WindowHandle window)
{
    // An unknown or already destroyed handle is ignored. Messages for a destroyed window may still
    // be queued; find gives null for them, which finishMessage allows for.
    auto it = m_windows.find(idOf(window));
    if (it == m_windows.end())
        return;
    SDL_DestroyWindow(it->second.window);
    m_windows.erase(it);
}

void CSdlWindowSystem::getDesktopSize(int& width, int& height)
{
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        width = mode.w;
        height = mode.h;
    } else {
        width = height = 0;
    }
}

float CSdlWindowSystem::getDesktopScale()
{
    // The vertical DPI of display 0 is measured against 96: 144 gives 1.5. Without a usable DPI
    // the scale is 1.
    float vertical = 0;
    if (SDL_GetDisplayDPI(0, nullptr, nullptr, &vertical) == 0 && vertical > 0)
        return vertical / 96.0f;
    return 1.0f;
}

void CSdlWindowSystem::getFrameSize(uint32_t, int& width, int& height)
{
    width = height = 0;
}

void CSdlWindowSystem::setWindowStyle(WindowHandle window, uint32_t style)
{
    if (Window* w = find(window)) {
        SDL_SetWindowBordered(w->window, (style & WS_CAPTION) && !(style & WS_POPUP) ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(w->window, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    }
}

void CSdlWindowSystem::setWindowRect(WindowHandle window, int x, int y, int width, int height)
{
    if (Window* w = find(window)) {
        SDL_SetWindowPosition(w->window, x, y);
        SDL_SetWindowSize(w->window, width, height);
        // Recorded at once, so the size event this call causes matches known, and translate sends
        // WM_SIZE without a WM_SIZING.
        w->known = {x, y, x + width, y + height};
    }
}

bool CSdlWindowSystem::getWindowRect(WindowHandle window, PlatformRect& rect)
{
    Window* w = find(window);
    if (!w)
        return true;
    // This is the recorded rectangle, not SDL's current one: while a WM_SIZING waits, it is still
    // the one from before the resize. getClientRect asks SDL instead.
    rect = w->known;
    return false;
}

void CSdlWindowSystem::getClientSize(WindowHandle window, int& width, int& height)
{
    width = height = 0;
    if (Window* w = find(window))
        SDL_GetWindowSize(w->window, &width, &height);
}

bool CSdlWindowSystem::getClientRect(WindowHandle window, PlatformRect& rect)
{
    Window* w = find(window);
    // A minimized window counts as having no client rectangle.
    if (!w || (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MINIMIZED))
        return true;
    // SDL places and sizes windows by their client area.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(w->window, &x, &y);
    SDL_GetWindowSize(w->window, &width, &height);
    rect = {x, y, x + width, y + height};
    return false;
}

void CSdlWindowSystem::setFullscreen(WindowHandle window, bool on)
{
    if (Window* w = find(window))
        SDL_SetWindowFullscreen(w->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void CSdlWindowSystem::showWindow(WindowHandle window, int command)
{
    Window* w = find(window);
    if (!w)
        return;
    switch (command) {
    case SW_HIDE:
        SDL_HideWindow(w->window);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        SDL_MinimizeWindow(w->window);
        break;
    case SW_RESTORE:
        SDL_RestoreWindow(w->window);
        break;
    default:
        SDL_ShowWindow(w->window);
        break;
    }
}

bool CSdlWindowSystem::isMinimized(WindowHandle window)
{
    Window* w = find(window);
    return w && (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MINIMIZED);
}

void CSdlWindowSystem::setTitle(WindowHandle window, const std::string& title)
{
    if (Window* w = find(window))
        SDL_SetWindowTitle(w->window, title.c_str());
}

void CSdlWindowSystem::push(WindowHandle window, uint32_t code, uintptr_t wParam, intptr_t lParam)
{
    m_queue.push_back({window, code, wParam, lParam});
}

bool CSdlWindowSystem::peekMessage(PlatformMessage& message)
{
    SDL_Event event;
    // Waiting messages go out before SDL is asked again. The loop is needed because an event may
    // translate to nothing; it ends when a message is queued or SDL has no more events.
    while (m_queue.empty() && SDL_PollEvent(&event))
        translate(event);
    if (m_queue.empty())
        return false;
    message = m_queue.front();
    m_queue.pop_front();
    return true;
}

void CSdlWindowSystem::postMessage(const PlatformMessage& message)
{
    m_queue.push_back(message);
}

void CSdlWindowSystem::postQuit(int exitCode)
{
    push(nullptr, WM_QUIT, static_cast<uintptr_t>(exitCode), 0);
}

void CSdlWindowSystem::translate(const SDL_Event& event)
{
    // The widget set's own windows (the dialog, the text field) take their
    // events themselves.
    if (CWidgetWindow::routeSdlEvent(&event))
        return;
    CImeContext& ime = CImeContext::current();
    // During a text entry the input method context decides which messages a text event becomes,
    // and the WM_CHAR case below is not reached. The two event types keep their window id in
    // different union members.
    if ((event.type == SDL_TEXTINPUT || event.type == SDL_TEXTEDITING) && ime.isEntryActive()) {
        std::vector<CImeContext::Message> messages;
        ime.translateEvent(&event, messages);
        WindowHandle window = handleOf(event.type == SDL_TEXTINPUT ? event.text.windowID : event.edit.windowID);
        for (const CImeContext::Message& message : messages)
            push(window, message.code, message.wParam, message.lParam);
        return;
    }
    switch (event.type) {
    case SDL_QUIT:
        // A signal asks the program to end: as if the first window closed.
        if (!m_windows.empty())
            push(handleOf(m_windows.begin()->first), WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT: {
        WindowHandle window = handleOf(event.window.windowID);
        Window* w = find(window);
        // Events for windows that are not in m_windows, such as one already destroyed, are
        // dropped.
        if (!w)
            break;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            push(window, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int width = event.window.data1;
            int height = event.window.data2;
            int oldWidth = w->known.right - w->known.left;
            int oldHeight = w->known.bottom - w->known.top;
            // The window manager's maximize is no sizing by the player: its
            // rectangle is not corrected.
            bool maximized = (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MAXIMIZED) != 0;
            if (!maximized)
                w->maximizeAsked = w->maximizeReported = false;
            if (maximized) {
                // The new size is taken over directly, with no WM_SIZING. The corner stays as it
                // was until a move event brings a new one.
                w->known = {w->known.left, w->known.top, w->known.left + width, w->known.top + height};
                if (!w->maximizeAsked) {
                    w->maximizeAsked = true;
                    push(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
                }
            } else if (width != oldWidth || height != oldHeight) {
                bool widthMoved = width != oldWidth;
                bool heightMoved = height != oldHeight;
                // SDL does not tell which edge was dragged, so it is derived from what changed:
                // 800x600 to 1000x600 gives WMSZ_RIGHT, a change of both gives WMSZ_BOTTOMRIGHT.
                // Left and top are taken as fixed.
                int edge = widthMoved && heightMoved ? WMSZ_BOTTOMRIGHT : widthMoved ? WMSZ_RIGHT : WMSZ_BOTTOM;
                w->proposed = {w->known.left, w->known.top, w->known.left + width, w->known.top + height};
                push(window, WM_SIZING, static_cast<uintptr_t>(edge), 0);
            }
            // Goes out for every size event, even when the size equals the known one. wParam is 0
            // for a maximized window too; finishMessage sends SIZE_MAXIMIZED.
            push(window, WM_SIZE, 0, makeLParam(width, height));
            break;
        }
        case SDL_WINDOWEVENT_MOVED: {
            int width = w->known.right - w->known.left;
            int height = w->known.bottom - w->known.top;
            // Only the position is taken from the event. The size stays the known one, so a resize
            // reported separately is still noticed.
            w->known = {event.window.data1, event.window.data2, event.window.data1 + width,
                        event.window.data2 + height};
            push(window, WM_MOVE, 0, makeLParam(event.window.data1, event.window.data2));
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
            push(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            // SIZE_MAXIMIZED follows unless the shell refuses the command.
            if (!w->maximizeAsked) {
                w->maximizeAsked = true;
                push(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
            w->maximizeAsked = w->maximizeReported = false;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            push(window, WM_ACTIVATE, 1, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            push(window, WM_ACTIVATE, 0, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            push(window, WM_PAINT, 0, 0);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_DISPLAYEVENT:
        for (auto& [id, w] : m_windows)
            push(handleOf(id), WM_DISPLAYCHANGE, 0, 0);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int key = virtualKeyFromScancode(event.key.keysym.scancode);
        if (!key)
            break;
        bool down = event.type == SDL_KEYDOWN;
        // 18 is the Alt key itself. SDL has already cleared the modifier when Alt is released, so
        // without this test a lone Alt would go down as a system key and come up as an ordinary
        // one.
        bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || key == 18;
        // The bits follow Win32 key messages: repeat count 1 at the bottom, scancode in bits 16 to
        // 23, bit 29 for Alt, bit 30 for a key that was down before, bit 31 for a release. A
        // repeat of A (scancode 4) gives 0x40040001.
        intptr_t lParam = 1 | ((event.key.keysym.scancode & 0xFF) << 16);
        if (alt)
            lParam |= 1 << 29;
        if (!down || event.key.repeat)
            lParam |= 1 << 30;
        if (!down)
            lParam |= static_cast<intptr_t>(1u << 31);
        uint32_t code = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        push(handleOf(event.key.windowID), code, static_cast<uintptr_t>(key), lParam);
        break;
    }
    case SDL_TEXTINPUT: {
        std::vector<uint16_t> units;
        utf16Units(event.text.text, units);
        // A character beyond 0xFFFF arrives as two WM_CHAR messages, high surrogate first.
        for (uint16_t unit : units)
            push(handleOf(event.text.windowID), WM_CHAR, unit, 1);
        break;
    }
    case SDL_MOUSEMOTION: {
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            break;
        uintptr_t flags = 0;
        if (event.motion.state & SDL_BUTTON_LMASK)
            flags |= 1;
        if (event.motion.state & SDL_BUTTON_RMASK)
            flags |= 2;
        if (event.motion.state & SDL_BUTTON_MMASK)
            flags |= 0x10;
        push(handleOf(event.motion.windowID), WM_MOUSEMOVE, flags, makeLParam(event.motion.x, event.motion.y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (event.button.which == SDL_TOUCH_MOUSEID)
            break;
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        uint32_t code = 0;
        if (event.button.button == SDL_BUTTON_LEFT)
            code = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        else if (event.button.button == SDL_BUTTON_RIGHT)
            code = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        else if (event.button.button == SDL_BUTTON_MIDDLE)
            code = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        // Side buttons leave code at 0 and send no message, though isKeyDown still reports them.
        if (code)
            push(handleOf(event.button.windowID), code, 0, makeLParam(event.button.x, event.button.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID)
            break;
        float amount = event.wheel.preciseY;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            amount = -amount;
        // preciseY can be a fraction of a notch. m_wheel gives back a signed count of whole
        // notches, and 0 sends nothing.
        int notches = m_wheel.add(amount);
        int x = 0;
        int y = 0;
        SDL_GetMouseState(&x, &y);
        // One message per notch: the shell counts a notch only for a delta
        // of exactly one step.
        for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
            int delta = notches > 0 ? WHEEL_DELTA : -WHEEL_DELTA;
            push(handleOf(event.wheel.windowID), WM_MOUSEWHEEL, static_cast<uintptr_t>(makeLParam(0, delta)),
                 makeLParam(x, y));
        }
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        WindowHandle window = handleOf(event.tfinger.windowID);
        Window* w = find(window);
        if (!w) {
            // A touch with an unknown window goes to the one with the lowest id and is scaled by
            // that window's size. With no window at all it is dropped.
            if (m_windows.empty())
                break;
            window = handleOf(m_windows.begin()->first);
            w = &m_windows.begin()->second;
        }
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(w->window, &width, &height);
        TouchInput input;
        // SDL gives positions as a fraction of the window; the message data wants hundredths of a
        // unit. 0.5 across a width of 800 gives 40000.
        input.x = static_cast<int32_t>(event.tfinger.x * static_cast<float>(width) * 100.0f);
        input.y = static_cast<int32_t>(event.tfinger.y * static_cast<float>(height) * 100.0f);
        input.id = static_cast<int32_t>(event.tfinger.fingerId);
        input.flags = event.type == SDL_FINGERDOWN   ? TOUCHEVENTF_DOWN
                      : event.type == SDL_FINGERUP ? TOUCHEVENTF_UP
                                                   : TOUCHEVENTF_MOVE;
        // The message carries only the batch number. The data waits in m_touchBatches until
        // closeTouchInput, which finishMessage calls for WM_TOUCH, so a handler must fetch it
        // before then.
        intptr_t batch = m_nextBatch++;
        m_touchBatches[batch] = {input};
        push(window, WM_TOUCH, 1, batch);
        break;
    }
    default:
        break;
    }
}

intptr_t CSdlWindowSystem::finishMessage(const PlatformMessage& message, bool defaultDue, intptr_t result)
{
    Window* w = find(message.window);
    switch (message.code) {
    case WM_SIZING:
        if (w) {
            const PlatformRect& r = w->proposed;
            int width = 0;
            int height = 0;
            SDL_GetWindowSize(w->window, &width, &height);
            if (r.right - r.left != width || r.bottom - r.top != height)
                SDL_SetWindowSize(w->window, r.right - r.left, r.bottom - r.top);
            w->known = r;
        }
        return 1;
    case WM_SYSCOMMAND:
        // Refused after the fact: undo what the window manager did.
        if (!defaultDue && w && (message.wParam == SC_MINIMIZE || message.wParam == SC_MAXIMIZE))
            SDL_RestoreWindow(w->window);
        // Allowed: the window is maximized now, at whatever size it has.
        if (defaultDue && w && message.wParam == SC_MAXIMIZE && !w->maximizeReported &&
            (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MAXIMIZED)) {
            // Set so that one maximize gives a single SIZE_MAXIMIZED. translate clears it once the
            // window is restored.
            w->maximizeReported = true;
            int width = 0;
            int height = 0;
            SDL_GetWindowSize(w->window, &width, &height);
            m_queue.push_front({message.window, WM_SIZE, SIZE_MAXIMIZED, makeLParam(width, height)});
        }
        break;
    case WM_TOUCH:
        // Frees the batch even if the handler did not; closing one twice does no harm.
        closeTouchInput(message.lParam);
        break;
    case WM_CLOSE:
        if (defaultDue && w) {
            // The record goes away here, so w must not be used afterwards. WM_DESTROY is put ahead
            // of everything still queued, and its handle no longer finds a window.
            destroyWindow(message.window);
            m_queue.push_front({message.window, WM_DESTROY, 0, 0});
        }
        break;
    default:
        break;
    }
    return defaultDue ? 0 : result;
}

WindowHandle CSdlWindowSystem::getFocusWindow()
{
    // The focus may be on a window that is not in m_windows, such as a widget's own; find gives
    // null for that handle.
    SDL_Window* focus = SDL_GetKeyboardFocus();
    return focus ? handleOf(SDL_GetWindowID(focus)) : nullptr;
}

bool CSdlWindowSystem::isKeyDown(int key)
{
    // These virtual key codes are mouse buttons and index MASKS directly; 3 is not a button and is
    // looked up as a key. The global state also covers presses outside the windows.
    if (key == 1 || key == 2 || (key >= 4 && key <= 6)) {
        uint32_t buttons = SDL_GetGlobalMouseState(nullptr, nullptr);
        static const uint32_t MASKS[] = {0, SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, 0, SDL_BUTTON_MMASK,
                                         SDL_BUTTON_X1MASK, SDL_BUTTON_X2MASK};
        return (buttons & MASKS[key]) != 0;
    }
    int scancodes[8];
    int n = scancodesOfVirtualKey(key, scancodes, 8);
    int count = 0;
    // SDL refreshes this array when it pumps events, as peekMessage makes it do. One pressed
    // scancode out of those for the key is enough.
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int i = 0; i < n; ++i) {
        if (scancodes[i] < count && state[scancodes[i]])
            return true;
    }
    return false;
}

bool CSdlWindowSystem::getCursorPos(WindowHandle window, int& x, int& y)
{
    Window* w = find(window);
    if (!w)
        return true;
    int gx = 0;
    int gy = 0;
    // Starting from the global position also works outside the window: a pointer at 500 with the
    // window at 620 gives x = -120.
    SDL_GetGlobalMouseState(&gx, &gy);
    int wx = 0;
    int wy = 0;
    SDL_GetWindowPosition(w->window, &wx, &wy);
    x = gx - wx;
    y = gy - wy;
    return false;
}

void CSdlWindowSystem::warpCursor(WindowHandle window, int x, int y)
{
    if (Window* w = find(window))
        SDL_WarpMouseInWindow(w->window, x, y);
}

void CSdlWindowSystem::setCursorVisible(bool visible)
{
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool CSdlWindowSystem::readJoystick(JoystickState& state)
{
    if (!m_joystickStarted)
        return true;
    // A detached device is dropped and device 0 is tried again in the same call, so a joystick can
    // be plugged in or replaced while the program runs.
    if (m_joystick && !SDL_JoystickGetAttached(m_joystick)) {
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
    }
    if (!m_joystick) {
        if (SDL_NumJoysticks() <= 0)
            return true;
        m_joystick = SDL_JoystickOpen(0);
        if (!m_joystick)
            return true;
    }
    SDL_JoystickUpdate();
    // Starts from defaults, so controls this device lacks do not keep old values. Controls beyond
    // the arrays' sizes are ignored.
    state = JoystickState();
    int axes = SDL_JoystickNumAxes(m_joystick);
    for (int i = 0; i < axes && i < static_cast<int>(state.axes.size()); ++i)
        state.axes[i] = scaleAxis(SDL_JoystickGetAxis(m_joystick, i));
    int hats = SDL_JoystickNumHats(m_joystick);
    for (int i = 0; i < hats && i < static_cast<int>(state.hats.size()); ++i)
        state.hats[i] = hatAngle(SDL_JoystickGetHat(m_joystick, i));
    int buttons = SDL_JoystickNumButtons(m_joystick);
    for (int i = 0; i < buttons && i < static_cast<int>(state.buttons.size()); ++i)
        state.buttons[i] = SDL_JoystickGetButton(m_joystick, i) ? 0x80 : 0;
    return false;
}

bool CSdlWindowSystem::hasTouchScreen()
{
    for (int i = 0; i < SDL_GetNumTouchDevices(); ++i) {
        // Only direct devices are screens; a trackpad reports another type.
        if (SDL_GetTouchDeviceType(SDL_GetTouchDevice(i)) == SDL_TOUCH_DEVICE_DIRECT)
            return true;
    }
    return false;
}

bool CSdlWindowSystem::getTouchInput(intptr_t batch, std::vector<TouchInput>& inputs)
{
    auto it = m_touchBatches.find(batch);
    if (it == m_touchBatches.end())
        return true;
    // The caller gets a copy, and the batch stays until closeTouchInput.
    inputs = it->second;
    return false;
}

void CSdlWindowSystem::closeTouchInput(intptr_t batch)
{
    m_touchBatches.erase(batch);
}

void CSdlWindowSystem::startTextInput()
{
    SDL_StartTextInput();
}

void CSdlWindowSystem::stopTextInput()
{
    SDL_StopTextInput();
}

void* CSdlWindowSystem::getNativeWindow(WindowHandle window)
{
    Window* w = find(window);
    // This is the SDL_Window pointer, still owned here, so the caller must not destroy it.
    return w ? w->window : nullptr;
}

void CSdlWindowSystem::showMessageBox(WindowHandle window, const std::string& title, const std::string& text)
{
    // Written first, so the text is on stderr even if no box can be shown.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    Window* w = find(window);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), w ? w->window : nullptr);
}

} // namespace tolvane
