#pragma once

#include "platform/CWidget.h"

#include <string>
#include <vector>

namespace tolvane {

// A read-only text of several lines, with optional scroll bars: the arrow
// keys, Page Up and Page Down and the wheel scroll it; the bars show where
// the view is.
class CTextViewWidget : public CWidget {
public:
    static constexpr int SCROLL_BAR_SIZE = 16;

    CTextViewWidget(int x, int y, int width, int height, bool horizontalBar, bool verticalBar);

    // Lines split at "\n" (a "\r" before it is dropped); UTF-8.
    void setText(const std::string& text);
    // The lines joined with "\r\n", as shown.
    std::string getText() const;
    const std::vector<std::string>& getLines() const { return m_lines; }
    bool hasHorizontalBar() const { return m_horizontalBar; }
    bool hasVerticalBar() const { return m_verticalBar; }
    int getScrollX() const { return m_scrollX; }
    int getScrollY() const { return m_scrollY; }

    void draw(CWidgetCanvas& canvas, const CWidgetFont& font, bool focused) override;
    bool handle(const WidgetEvent& event, const CWidgetFont& font) override;

private:
    void scrollBy(int dx, int dy, const CWidgetFont& font);
    int viewWidth() const { return m_width - (m_verticalBar ? SCROLL_BAR_SIZE : 0); }
    int viewHeight() const { return m_height - (m_horizontalBar ? SCROLL_BAR_SIZE : 0); }

    std::vector<std::string> m_lines;
    bool m_horizontalBar;
    bool m_verticalBar;
    int m_scrollX = 0;
    int m_scrollY = 0;
};

} // namespace tolvane
