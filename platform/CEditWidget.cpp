/*
 * Edits one line of text held as UTF-32, so that caret, anchor and scroll work on whole code
 * points, and converts to UTF-8 at the edges. handle turns events into calls of insert,
 * eraseSelection, moveCaret and select, which keep caret and anchor within the text. The selection
 * is the span between the two, empty when they are equal. draw brings m_scroll up to date, and
 * characterAt and getCaretX use the value it left.
 */
#include "platform/CEditWidget.h"

#include "platform/CWidgetCanvas.h"
#include "platform/CWidgetFont.h"
#include "platform/OsHelpers.h"

#include <algorithm>

namespace tolvane {

namespace {

constexpr int PADDING = 2;

} // namespace

CEditWidget::CEditWidget(int x, int y, int width, int height) : CWidget(x, y, width, height)
{
}

std::string CEditWidget::getText() const
{
    return encodeUtf8(m_text);
}

void CEditWidget::setText(const std::string& text)
{
    m_text = decodeUtf8(text);
    // The caret goes to the end with the scroll at zero; the next draw scrolls if the end is out
    // of view.
    m_caret = m_anchor = static_cast<int>(m_text.size());
    m_scroll = 0;
}

std::string CEditWidget::getSelectedText() const
{
    // The anchor may lie on either side of the caret, so the ends are put in order before the text
    // is cut.
    int from = std::min(m_caret, m_anchor);
    int to = std::max(m_caret, m_anchor);
    return encodeUtf8(m_text.substr(from, to - from));
}

void CEditWidget::select(int anchor, int caret)
{
    int size = static_cast<int>(m_text.size());
    m_anchor = std::clamp(anchor, 0, size);
    m_caret = std::clamp(caret, 0, size);
}

void CEditWidget::eraseSelection()
{
    // With nothing selected this erases zero characters and leaves the caret where it was, so
    // callers need no check.
    int from = std::min(m_caret, m_anchor);
    int to = std::max(m_caret, m_anchor);
    m_text.erase(from, to - from);
    m_caret = m_anchor = from;
}

void CEditWidget::insert(const std::u32string& text)
{
    // Erasing first leaves the caret at the insertion point: with "bcd" selected in "abcde",
    // typing X leaves "ae" with the caret at 1, then gives "aXe" with the caret at 2.
    eraseSelection();
    std::u32string clean;
    // One line: line breaks and other controls stay out.
    for (char32_t c : text) {
        if (c >= 0x20 && c != 0x7F)
            clean += c;
    }
    m_text.insert(m_caret, clean);
    m_caret += static_cast<int>(clean.size());
    m_anchor = m_caret;
}

void CEditWidget::moveCaret(int to, bool extend)
{
    // The clamp lets the arrow keys ask for one before the start or one past the end.
    m_caret = std::clamp(to, 0, static_cast<int>(m_text.size()));
    if (!extend)
        m_anchor = m_caret;
}

int CEditWidget::widthOf(size_t count, const CWidgetFont& font) const
{
    int width = 0;
    for (size_t i = 0; i < count && i < m_text.size(); ++i)
        width += font.advance(m_text[i]);
    return width;
}

int CEditWidget::characterAt(int x, const CWidgetFont& font) const
{
    int pen = m_x + PADDING - m_scroll;
    for (size_t i = 0; i < m_text.size(); ++i) {
        int w = font.advance(m_text[i]);
        // The nearer edge of a character wins: for one 10 pixels wide starting at 100, x 104 gives
        // the place before it and 105 the place after.
        if (x < pen + w / 2)
            return static_cast<int>(i);
        pen += w;
    }
    return static_cast<int>(m_text.size());
}

int CEditWidget::getCaretX(const CWidgetFont& font) const
{
    return m_x + PADDING - m_scroll + widthOf(m_caret, font);
}

bool CEditWidget::handle(const WidgetEvent& event, const CWidgetFont& font)
{
    switch (event.type) {
    case WidgetEvent::TEXT_INPUT:
        // Committed text ends the composition, which would otherwise still be drawn beside it.
        m_composition.clear();
        insert(decodeUtf8(event.text));
        return true;
    case WidgetEvent::TEXT_EDITING:
        m_composition = event.text;
        return true;
    case WidgetEvent::MOUSE_DOWN:
        moveCaret(characterAt(event.x, font), event.shift);
        return true;
    case WidgetEvent::KEY_DOWN:
        break;
    default:
        return false;
    }
    // A key not listed here falls through to the plain keys below, so Ctrl+Left moves like Left.
    if (event.control) {
        switch (event.key) {
        case 'A':
            select(0, static_cast<int>(m_text.size()));
            return true;
        case 'C':
            if (m_caret != m_anchor)
                writeClipboardText(getSelectedText());
            return true;
        case 'X':
            if (m_caret != m_anchor) {
                writeClipboardText(getSelectedText());
                eraseSelection();
            }
            return true;
        case 'V':
            insert(decodeUtf8(readClipboardText()));
            return true;
        default:
            break;
        }
    }
    switch (event.key) {
    case VK_LEFT:
        // Without Shift, an arrow key collapses a selection to its end on that side instead of
        // moving one further.
        moveCaret(m_caret != m_anchor && !event.shift ? std::min(m_caret, m_anchor) : m_caret - 1, event.shift);
        return true;
    case VK_RIGHT:
        moveCaret(m_caret != m_anchor && !event.shift ? std::max(m_caret, m_anchor) : m_caret + 1, event.shift);
        return true;
    case VK_HOME:
        moveCaret(0, event.shift);
        return true;
    case VK_END:
        moveCaret(static_cast<int>(m_text.size()), event.shift);
        return true;
    case VK_BACK:
        // With no selection, Backspace selects the character before the caret and lets
        // eraseSelection remove it; at the start there is nothing to take.
        if (m_caret == m_anchor && m_caret > 0)
            m_anchor = m_caret - 1;
        eraseSelection();
        return true;
    case VK_DELETE:
        if (m_caret == m_anchor && m_caret < static_cast<int>(m_text.size()))
            m_anchor = m_caret + 1;
        eraseSelection();
        return true;
    default:
        return false;
    }
}

void CEditWidget::draw(CWidgetCanvas& canvas, const CWidgetFont& font, bool focused)
{
    canvas.fillRect(m_x, m_y, m_width, m_height, WINDOW_COLOR);
    canvas.frameRect(m_x, m_y, m_width, m_height, focused ? FOCUS_COLOR : BORDER_COLOR);
    int inner = m_width - 2 * PADDING;
    // Keep the caret (and the composition after it) in view.
    int caretOffset = widthOf(m_caret, font) + font.measure(m_composition);
    // The caret is one pixel wide and must fit too: with inner 100 and an offset of 130 the scroll
    // becomes 31, which puts the caret in the last column, 99.
    if (caretOffset - m_scroll > inner - 1)
        m_scroll = caretOffset - inner + 1;
    // Runs second so that it wins when the composition is wider than the view: its start stays
    // visible rather than its end.
    if (widthOf(m_caret, font) < m_scroll)
        m_scroll = widthOf(m_caret, font);
    canvas.setClip(m_x + 1, m_y + 1, m_width - 2, m_height - 2);
    int textY = m_y + (m_height - font.getLineHeight()) / 2;
    int left = m_x + PADDING - m_scroll;
    int from = std::min(m_caret, m_anchor);
    int to = std::max(m_caret, m_anchor);
    if (from != to)
        canvas.fillRect(left + widthOf(from, font), textY, widthOf(to, font) - widthOf(from, font),
                        font.getLineHeight(), SELECTION_COLOR);
    // The text is drawn in two parts so that the composition can stand between them without being
    // in m_text.
    std::string before = encodeUtf8(m_text.substr(0, m_caret));
    std::string after = encodeUtf8(m_text.substr(m_caret));
    int pen = left + font.draw(canvas, left, textY, before, TEXT_COLOR);
    int caretX = pen;
    if (!m_composition.empty()) {
        int w = font.draw(canvas, pen, textY, m_composition, TEXT_COLOR);
        canvas.fillRect(pen, textY + font.getLineHeight() - 2, w, 1, TEXT_COLOR);
        pen += w;
        caretX = pen;
    }
    font.draw(canvas, pen, textY, after, TEXT_COLOR);
    if (focused)
        canvas.fillRect(caretX, textY, 1, font.getLineHeight(), TEXT_COLOR);
    canvas.resetClip();
}

} // namespace tolvane
