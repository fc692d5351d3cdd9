/*
 * Connects SDL windows to the widget set. An SDL event is translated into a WidgetEvent, matched
 * to its window through a process-wide map of ids, and dispatched: a press may move the focus, the
 * filter sees the event, then the focused widget does, and a redraw follows. Drawing goes into a
 * memory canvas whose pixels are copied to the window's surface. create enters the window in the
 * map and destroy takes it out, so the raw pointers there belong to windows that currently exist.
 */
#include "platform/CWidgetWindow.h"

#include "platform/CWidget.h"

#include <SDL.h>

#include <algorithm>
#include <map>

namespace tolvane {

namespace {

std::map<uint32_t, CWidgetWindow*>& windows()
{
    static std::map<uint32_t, CWidgetWindow*> all;
    return all;
}

// The window's SDL event as a widget event; false when it is none.
bool translate(const SDL_Event& e, WidgetEvent& out, uint32_t& windowId)
{
    switch (e.type) {
    case SDL_KEYDOWN: {
        out.type = WidgetEvent::KEY_DOWN;
        out.key = virtualKeyFromScancode(e.key.keysym.scancode);
        SDL_Keymod mod = static_cast<SDL_Keymod>(e.key.keysym.mod);
        // KMOD_SHIFT, KMOD_CTRL and KMOD_ALT each combine the left and right key bits, so either
        // key sets the flag.
        out.shift = (mod & KMOD_SHIFT) != 0;
        out.control = (mod & KMOD_CTRL) != 0;
        out.alt = (mod & KMOD_ALT) != 0;
        windowId = e.key.windowID;
        // A key without a virtual key code is dropped here and never reaches the filter or a
        // widget.
        return out.key != 0;
    }
    case SDL_TEXTINPUT:
        out.type = WidgetEvent::TEXT_INPUT;
        out.text = e.text.text;
        windowId = e.text.windowID;
        return true;
    case SDL_TEXTEDITING:
        out.type = WidgetEvent::TEXT_EDITING;
        out.text = e.edit.text;
        out.cursor = e.edit.start;
        windowId = e.edit.windowID;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT)
            return false;
        out.type = e.type == SDL_MOUSEBUTTONDOWN ? WidgetEvent::MOUSE_DOWN : WidgetEvent::MOUSE_UP;
        out.x = e.button.x;
        out.y = e.button.y;
        windowId = e.button.windowID;
        return true;
    case SDL_MOUSEWHEEL:
        out.type = WidgetEvent::WHEEL;
        out.x = e.wheel.x;
        out.y = e.wheel.y;
        windowId = e.wheel.windowID;
        return true;
    case SDL_WINDOWEVENT:
        windowId = e.window.windowID;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            out.type = WidgetEvent::CLOSE;
            return true;
        }
        // An exposed window needs repainting. Passing it on as a mouse move makes dispatch reach
        // render, unless the filter uses the event.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            out.type = WidgetEvent::MOUSE_MOVE;
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace

CWidgetWindow::CWidgetWindow() = default;

CWidgetWindow::~CWidgetWindow()
{
    destroy();
}

bool CWidgetWindow::create(const std::string& title, int x, int y, int width, int height, bool decorated)
{
    // Any earlier window goes first, so a create that fails leaves the object without a window.
    destroy();
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || width <= 0 || height <= 0)
        return true;
    uint32_t flags = SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR;
    if (!decorated)
        flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (!window)
        return true;
    m_window = window;
    m_windowId = SDL_GetWindowID(window);
    windows()[m_windowId] = this;
    m_title = title;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    m_canvas.resize(width, height);
    return false;
}

void CWidgetWindow::destroy()
{
    if (!m_window)
        return;
    // SDL's text input is a global state, so it is switched off only when this window's focus
    // wanted it.
    if (m_focus && m_focus->wantsTextInput())
        SDL_StopTextInput();
    windows().erase(m_windowId);
    SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
    m_window = nullptr;
    m_windowId = 0;
    // m_focus is a raw pointer into m_widgets and must be cleared with them.
    m_focus = nullptr;
    m_widgets.clear();
}

void CWidgetWindow::move(int x, int y, int width, int height)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    // Without a window the position and size are still recorded and the canvas resized, so render
    // can draw into the canvas alone.
    if (m_window) {
        SDL_SetWindowPosition(static_cast<SDL_Window*>(m_window), x, y);
        SDL_SetWindowSize(static_cast<SDL_Window*>(m_window), width, height);
    }
    m_canvas.resize(width, height);
}

void CWidgetWindow::add(std::shared_ptr<CWidget> widget)
{
    m_widgets.push_back(std::move(widget));
}

void CWidgetWindow::removeAll()
{
    // The focus goes before the widgets, because m_focus does not keep its widget alive.
    setFocus(nullptr);
    m_widgets.clear();
}

void CWidgetWindow::setFocus(CWidget* widget)
{
    m_focus = widget;
    updateTextInput();
}

void CWidgetWindow::updateTextInput()
{
    if (!m_window)
        return;
    if (m_focus && m_focus->wantsTextInput()) {
        SDL_Rect area{m_focus->getX(), m_focus->getY(), m_focus->getWidth(), m_focus->getHeight()};
        SDL_SetTextInputRect(&area);
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

void CWidgetWindow::dispatch(const WidgetEvent& event)
{
    if (event.type == WidgetEvent::MOUSE_DOWN) {
        for (const auto& widget : m_widgets) {
            // A press outside the widgets leaves the focus as it was, and the focused widget still
            // gets the event.
            if (widget->contains(event.x, event.y) && widget.get() != m_focus) {
                setFocus(widget.get());
                break;
            }
        }
    }
    // The filter may close the window and drop the widgets: hold the focus.
    std::shared_ptr<CWidget> focus;
    for (const auto& widget : m_widgets) {
        if (widget.get() == m_focus)
            focus = widget;
    }
    // The filter's true ends the dispatch without a redraw.
    if (m_filter && m_filter(event, focus.get()))
        return;
    if (focus)
        focus->handle(event, m_font);
    render();
}

void CWidgetWindow::render()
{
    if (m_canvas.getWidth() == 0)
        return;
    m_canvas.resetClip();
    m_canvas.fillRect(0, 0, m_canvas.getWidth(), m_canvas.getHeight(), CWidget::FACE_COLOR);
    for (const auto& widget : m_widgets)
        widget->draw(m_canvas, m_font, widget.get() == m_focus);
    if (!m_window)
        return;
    SDL_Window* window = static_cast<SDL_Window*>(m_window);
    // Fetched again for each redraw, since SDL invalidates the window surface when the window is
    // resized.
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target)
        return;
    // The surface borrows the canvas's pixels instead of copying them, so freeing it leaves the
    // canvas intact. The pitch is in bytes: a canvas 200 pixels wide has rows of 800.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(m_canvas.getPixels().data()), m_canvas.getWidth(), m_canvas.getHeight(), 32,
        m_canvas.getWidth() * 4, SDL_PIXELFORMAT_ARGB8888);
    if (source) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_FreeSurface(source);
        SDL_UpdateWindowSurface(window);
    }
}

bool CWidgetWindow::routeSdlEvent(const void* sdlEvent)
{
    WidgetEvent event;
    uint32_t windowId = 0;
    if (!translate(*static_cast<const SDL_Event*>(sdlEvent), event, windowId))
        return false;
    auto it = windows().find(windowId);
    if (it == windows().end())
        return false;
    // The dispatch may destroy the window and erase its map entry, so the iterator is not used
    // afterwards.
    it->second->dispatch(event);
    return true;
}

void CWidgetWindow::pumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        routeSdlEvent(&event);
}

} // namespace tolvane
