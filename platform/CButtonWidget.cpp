/*
 * Draws a labelled push button and turns mouse and key events into calls of its callback. A press
 * inside sets m_pressed, which draw shows as another fill, and the release then decides whether it
 * was a click.
 */
#include "platform/CButtonWidget.h"

#include "platform/CWidgetCanvas.h"
#include "platform/CWidgetFont.h"

namespace tolvane {

CButtonWidget::CButtonWidget(int x, int y, int width, int height, std::string label)
    : CWidget(x, y, width, height), m_label(std::move(label))
{
}

void CButtonWidget::draw(CWidgetCanvas& canvas, const CWidgetFont& font, bool focused)
{
    canvas.fillRect(m_x, m_y, m_width, m_height, m_pressed ? 0xFFCCE4F7u : 0xFFE1E1E1u);
    canvas.frameRect(m_x, m_y, m_width, m_height, focused ? FOCUS_COLOR : 0xFFADADADu);
    canvas.setClip(m_x + 1, m_y + 1, m_width - 2, m_height - 2);
    // A label wider than the button gets a start left of its edge, and the clip trims both ends
    // evenly.
    int textX = m_x + (m_width - font.measure(m_label)) / 2;
    int textY = m_y + (m_height - font.getLineHeight()) / 2;
    font.draw(canvas, textX, textY, m_label, TEXT_COLOR);
    canvas.resetClip();
}

bool CButtonWidget::handle(const WidgetEvent& event, const CWidgetFont&)
{
    switch (event.type) {
    case WidgetEvent::MOUSE_DOWN:
        m_pressed = contains(event.x, event.y);
        return m_pressed;
    case WidgetEvent::MOUSE_UP: {
        // Releasing outside cancels the click. m_pressed is cleared before the callback runs, so
        // the callback finds the button already up.
        bool clicked = m_pressed && contains(event.x, event.y);
        m_pressed = false;
        if (clicked && m_callback)
            m_callback();
        return clicked;
    }
    case WidgetEvent::KEY_DOWN:
        if (event.key == VK_SPACE && m_callback) {
            m_callback();
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace tolvane
