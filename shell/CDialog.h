#pragma once

#include "shell/CWindow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CButtonWidget;
class CEditWidget;
class CTextViewWidget;
class CWidget;
class CWidgetWindow;
struct WidgetEvent;

// The engine's small dialog over the game window: a message box with OK
// (and Cancel), or a one-line text entry, in a window of the widget set
// centred on the parent's client area. It runs no modal loop; the result
// arrives through the callback (accepted, UTF-8 text). Enter and Escape
// (and the buttons, which stand for them) count only from 500 ms after the
// dialog opened; the window's own close request is ignored.
class CDialog : public CWindow {
public:
    using ResultCallback = std::function<void(bool accepted, const std::string& text)>;

    // Sizes of the dialog before the desktop scale.
    static constexpr int MARGIN = 12;
    static constexpr int BUTTON_WIDTH = 96;
    static constexpr int BUTTON_HEIGHT = 32;
    static constexpr int KEY_DELAY = 500;
    static constexpr const char* FONT_FAMILY = "Tahoma";

    CDialog();
    ~CDialog() override;

    // A dialog is made only by open.
    bool create(int x, int y, int width, int height, void* icon, const std::string& className,
                const std::string& title, uint32_t style, int showCommand, WindowHandle parent) override;
    void destroy() override;

    // True on failure (already open, parent without a client area, window
    // not made). A dialog that cannot open for want of a parent or a window
    // also ends at once: the callback gets (false, "") before open returns.
    // Title and message are UTF-8; sizes are pixels before the optional
    // desktop scale.
    virtual bool open(WindowHandle parent, const std::string& title, const std::string& message, bool withCancel,
                      bool inputMode, ResultCallback callback, int fontHeight, int minimumWidth,
                      bool applyDesktopScale);
    // open with font height 20, minimum width 240 and no desktop scale.
    virtual bool openDefaultSize(WindowHandle parent, const std::string& title, const std::string& message,
                                 bool withCancel, bool inputMode, ResultCallback callback);
    // Always false; its callers take that to mean open.
    virtual bool isClosedQuery() const { return false; }
    virtual bool isOpen() const;

    // The window's filter: true when the dialog used the event.
    virtual bool onEvent(const WidgetEvent& event, CWidget* focus);

    // What open laid out (client area in screen pixels, controls inside it).
    CWidgetWindow* getWidgetWindow() const { return m_widgets.get(); }
    CEditWidget* getEdit() const { return m_edit.get(); }
    CTextViewWidget* getTextView() const { return m_textView.get(); }
    CButtonWidget* getOkButton() const { return m_ok.get(); }
    CButtonWidget* getCancelButton() const { return m_cancel.get(); }

protected:
    // Ends the dialog with the text of its field.
    void finish(bool accepted);
    // The dialog could not open: the result is empty and not accepted.
    bool failOpen();

    bool m_inputMode = false;
    ResultCallback m_callback;
    uint32_t m_openTime = 0;
    std::unique_ptr<CWidgetWindow> m_widgets;
    std::shared_ptr<CEditWidget> m_edit;
    std::shared_ptr<CTextViewWidget> m_textView;
    std::shared_ptr<CButtonWidget> m_ok;
    std::shared_ptr<CButtonWidget> m_cancel;
};

} // namespace tolvane
