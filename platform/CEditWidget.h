#pragma once

#include "platform/CWidget.h"

#include <string>

namespace tolvane {

// A single-line edit: caret and selection moved by the arrow keys, Home and
// End (Shift extends the selection) and the mouse; Backspace and Delete;
// Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V with the desktop's clipboard; committed
// text inserted at the caret over the selection, and the input method's
// composition shown underlined at the caret until it is committed. The
// view scrolls sideways to keep the caret visible.
class CEditWidget : public CWidget {
public:
    CEditWidget(int x, int y, int width, int height);

    // UTF-8.
    std::string getText() const;
    void setText(const std::string& text);
    std::string getSelectedText() const;
    const std::string& getComposition() const { return m_composition; }
    // Caret and selection anchor in characters.
    int getCaret() const { return m_caret; }
    int getAnchor() const { return m_anchor; }
    void select(int anchor, int caret);

    void draw(CWidgetCanvas& canvas, const CWidgetFont& font, bool focused) override;
    bool handle(const WidgetEvent& event, const CWidgetFont& font) override;
    bool wantsTextInput() const override { return true; }

    // The caret's place in window pixels (where the input method's window
    // goes).
    int getCaretX(const CWidgetFont& font) const;

private:
    void insert(const std::u32string& text);
    void eraseSelection();
    void moveCaret(int to, bool extend);
    int characterAt(int x, const CWidgetFont& font) const;
    int widthOf(size_t count, const CWidgetFont& font) const;

    std::u32string m_text;
    std::string m_composition;
    int m_caret = 0;
    int m_anchor = 0;
    int m_scroll = 0;
};

} // namespace tolvane
