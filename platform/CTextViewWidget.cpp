/*
 * Keeps a text as separate lines and shows the part selected by a pixel scroll offset. Key and
 * wheel events go through handle to scrollBy, which limits the offset to the text's extent; draw
 * then shifts the lines by it and derives the bar thumbs from the same extents. Both take the
 * font's pixel height as the line step, so they must change together.
 */
#include "platform/CTextViewWidget.h"

#include "platform/CWidgetCanvas.h"
#include "platform/CWidgetFont.h"

#include <algorithm>

namespace tolvane {

CTextViewWidget::CTextViewWidget(int x, int y, int width, int height, bool horizontalBar, bool verticalBar)
    : CWidget(x, y, width, height), m_horizontalBar(horizontalBar), m_verticalBar(verticalBar)
{
}

void CTextViewWidget::setText(const std::string& text)
{
    m_lines.clear();
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The last piece is stored even when empty: "a\n" gives two lines, and an empty text gives
        // one empty line.
        m_lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    m_scrollX = m_scrollY = 0;
}

std::string CTextViewWidget::getText() const
{
    std::string text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += m_lines[i];
    }
    return text;
}

void CTextViewWidget::scrollBy(int dx, int dy, const CWidgetFont& font)
{
    int widest = 0;
    for (const std::string& line : m_lines)
        widest = std::max(widest, font.measure(line));
    int tall = static_cast<int>(m_lines.size()) * font.getPixelHeight();
    // The 4 extra pixels leave a margin past the end. The inner max keeps the upper limit at 0
    // when the text fits, as std::clamp needs limits in order.
    m_scrollX = std::clamp(m_scrollX + dx, 0, std::max(0, widest - viewWidth() + 4));
    m_scrollY = std::clamp(m_scrollY + dy, 0, std::max(0, tall - viewHeight() + 4));
}

bool CTextViewWidget::handle(const WidgetEvent& event, const CWidgetFont& font)
{
    int line = std::max(font.getPixelHeight(), 1);
    if (event.type == WidgetEvent::WHEEL) {
        // Positive wheel movement lowers the offset, towards the start of the text. A vertical
        // notch moves three lines, a horizontal one a single line height.
        scrollBy(-event.x * line, -event.y * line * 3, font);
        return true;
    }
    // A mouse press counts as used although it scrolls nothing; other events that are not key
    // presses are declined.
    if (event.type != WidgetEvent::KEY_DOWN)
        return event.type == WidgetEvent::MOUSE_DOWN;
    switch (event.key) {
    case VK_UP:
        scrollBy(0, -line, font);
        return true;
    case VK_DOWN:
        scrollBy(0, line, font);
        return true;
    case VK_PRIOR:
        scrollBy(0, -viewHeight(), font);
        return true;
    case VK_NEXT:
        scrollBy(0, viewHeight(), font);
        return true;
    case VK_LEFT:
        scrollBy(-line, 0, font);
        return true;
    case VK_RIGHT:
        scrollBy(line, 0, font);
        return true;
    default:
        return false;
    }
}

void CTextViewWidget::draw(CWidgetCanvas& canvas, const CWidgetFont& font, bool)
{
    // Read-only text sits on the face colour, like a static text.
    canvas.fillRect(m_x, m_y, m_width, m_height, FACE_COLOR);
    canvas.setClip(m_x, m_y, viewWidth(), viewHeight());
    int y = m_y - m_scrollY;
    for (const std::string& line : m_lines) {
        font.draw(canvas, m_x + 2 - m_scrollX, y, line, TEXT_COLOR);
        y += font.getPixelHeight();
    }
    // The bars lie outside the text's clip, so it must be lifted before they are drawn.
    canvas.resetClip();
    if (m_verticalBar) {
        canvas.fillRect(m_x + viewWidth(), m_y, SCROLL_BAR_SIZE, viewHeight(), 0xFFE8E8E8u);
        int tall = std::max(1, static_cast<int>(m_lines.size()) * font.getPixelHeight());
        // The thumb covers the visible share of the track, but at least 8 pixels. A view of 100
        // over 320 pixels of text gives 100 * 100 / 320 = 31.
        int thumb = std::max(8, viewHeight() * std::min(viewHeight(), tall) / tall);
        // The divisor equals scrollBy's largest offset, so the thumb ends flush with the track: in
        // that example offset 224 gives 69 * 224 / 224 = 69, and 69 + 31 = 100.
        int top = m_y + (viewHeight() - thumb) * m_scrollY / std::max(1, tall - viewHeight() + 4);
        canvas.fillRect(m_x + viewWidth() + 3, top, SCROLL_BAR_SIZE - 6, thumb, 0xFFA0A0A0u);
    }
    if (m_horizontalBar) {
        canvas.fillRect(m_x, m_y + viewHeight(), viewWidth(), SCROLL_BAR_SIZE, 0xFFE8E8E8u);
        // Starting at 1 keeps the division below from dividing by zero when the lines have no
        // width.
        int widest = 1;
        for (const std::string& line : m_lines)
            widest = std::max(widest, font.measure(line));
        int thumb = std::max(8, viewWidth() * std::min(viewWidth(), widest) / widest);
        int left = m_x + (viewWidth() - thumb) * m_scrollX / std::max(1, widest - viewWidth() + 4);
        canvas.fillRect(left, m_y + viewHeight() + 3, thumb, SCROLL_BAR_SIZE - 6, 0xFFA0A0A0u);
    }
}

} // namespace tolvane
