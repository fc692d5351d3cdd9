#pragma once

#include "platform/CWidgetCanvas.h"
#include "platform/CWidgetFont.h"
#include "platform/WidgetEvent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CWidget;

// A window of the widget set: its own SDL window over the game window, a
// font, the widgets and the focus. Events go first to the filter (which
// plays the part of a subclassed window procedure: true when it used the
// event), then to the focused widget; a mouse press goes to the widget under
// the pointer, which takes the focus. Every event ends with a redraw.
class CWidgetWindow {
public:
    // The event and the widget that has the focus (null when none).
    using Filter = std::function<bool(const WidgetEvent& event, CWidget* focus)>;

    CWidgetWindow();
    CWidgetWindow(const CWidgetWindow&) = delete;
    CWidgetWindow& operator=(const CWidgetWindow&) = delete;
    ~CWidgetWindow();

    // The client area at (x, y) of the screen; decorated: with a title bar.
    // True on failure (the video subsystem is not running, or SDL refused).
    bool create(const std::string& title, int x, int y, int width, int height, bool decorated);
    void destroy();
    bool isCreated() const { return m_window != nullptr; }
    void move(int x, int y, int width, int height);
    int getX() const { return m_x; }
    int getY() const { return m_y; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    const std::string& getTitle() const { return m_title; }
    // SDL's id of the window (0 when there is none).
    uint32_t getWindowId() const { return m_windowId; }

    CWidgetFont& getFont() { return m_font; }
    void add(std::shared_ptr<CWidget> widget);
    void removeAll();
    const std::vector<std::shared_ptr<CWidget>>& getWidgets() const { return m_widgets; }
    void setFocus(CWidget* widget);
    CWidget* getFocus() const { return m_focus; }
    void setFilter(Filter filter) { m_filter = std::move(filter); }

    void dispatch(const WidgetEvent& event);
    // Draws the widgets into the canvas and shows it in the window.
    void render();
    const CWidgetCanvas& getCanvas() const { return m_canvas; }

    // Hands an SDL event (an SDL_Event) to the widget window it belongs to;
    // false when it belongs to none. The window system's event loop calls
    // it for every event it takes.
    static bool routeSdlEvent(const void* sdlEvent);
    // Takes every waiting SDL event and routes it; events of other windows
    // are dropped. For runs without the game's event loop.
    static void pumpEvents();

private:
    void updateTextInput();

    void* m_window = nullptr;
    uint32_t m_windowId = 0;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    std::string m_title;
    CWidgetFont m_font;
    CWidgetCanvas m_canvas;
    std::vector<std::shared_ptr<CWidget>> m_widgets;
    CWidget* m_focus = nullptr;
    Filter m_filter;
};

} // namespace tolvane
