#pragma once

#include "platform/WidgetEvent.h"

#include <cstdint>

namespace tolvane {

class CWidgetCanvas;
class CWidgetFont;

// One control of the widget set, placed in window pixels. The window hands
// it the events while it has the focus (and mouse presses inside it).
class CWidget {
public:
    // Colours of the controls, close to the desktop's button face.
    static constexpr uint32_t FACE_COLOR = 0xFFF0F0F0u;
    static constexpr uint32_t WINDOW_COLOR = 0xFFFFFFFFu;
    static constexpr uint32_t TEXT_COLOR = 0xFF000000u;
    static constexpr uint32_t BORDER_COLOR = 0xFF7A7A7Au;
    static constexpr uint32_t FOCUS_COLOR = 0xFF0078D7u;
    static constexpr uint32_t SELECTION_COLOR = 0xFF99C9EFu;

    CWidget(int x, int y, int width, int height) : m_x(x), m_y(y), m_width(width), m_height(height) {}
    virtual ~CWidget() = default;

    int getX() const { return m_x; }
    int getY() const { return m_y; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    void move(int x, int y, int width, int height);
    bool contains(int x, int y) const;

    virtual void draw(CWidgetCanvas& canvas, const CWidgetFont& font, bool focused) = 0;
    // True when the widget used the event.
    virtual bool handle(const WidgetEvent& event, const CWidgetFont& font) = 0;
    virtual bool wantsTextInput() const { return false; }

protected:
    int m_x;
    int m_y;
    int m_width;
    int m_height;
};

} // namespace tolvane
