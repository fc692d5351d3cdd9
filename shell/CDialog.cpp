/*
 * Sizes a small dialog from its text, fits it into the parent's client area and passes its one
 * result to a callback. open measures, clamps and builds the controls, then installs onEvent as
 * the window's filter. Buttons and keys both go through onEvent, which calls finish, and finish
 * reads the field, closes the window and runs the callback. Failures in open go through failOpen
 * instead. Functions that return bool for success or failure return true for failure, while
 * onEvent returns true for an event it used.
 */
#include "shell/CDialog.h"

#include "foundation/MultibyteString.h"
#include "foundation/EngineCharset.h"
#include "foundation/TimeHelpers.h"
#include "platform/CButtonWidget.h"
#include "platform/CEditWidget.h"
#include "platform/CTextViewWidget.h"
#include "platform/CWidgetWindow.h"
#include "platform/IClock.h"
#include "platform/IWindowSystem.h"

#include <algorithm>
#include <vector>

namespace tolvane {

namespace {

// Room the text needs inside its control besides the glyphs.
constexpr int TEXT_PADDING = 4;

// The buttons stand for Enter and Escape.
WidgetEvent keyEvent(int key)
{
    WidgetEvent event;
    event.key = key;
    return event;
}

} // namespace

CDialog::CDialog() : m_widgets(std::make_unique<CWidgetWindow>())
{
}

CDialog::~CDialog()
{
    // A result still pending is dropped, not reported, when the dialog object itself goes away.
    m_callback = nullptr;
    destroy();
}

bool CDialog::create(int, int, int, int, void*, const std::string&, const std::string&, uint32_t, int, WindowHandle)
{
    return true;
}

void CDialog::destroy()
{
    if (m_widgets)
        m_widgets->destroy();
    m_edit.reset();
    m_textView.reset();
    m_ok.reset();
    m_cancel.reset();
    CWindow::destroy();
}

bool CDialog::isOpen() const
{
    return m_widgets && m_widgets->isCreated();
}

bool CDialog::failOpen()
{
    destroy();
    // Taken out of the member before the call, so that a callback stored by a nested open is not
    // overwritten afterwards.
    ResultCallback callback = std::move(m_callback);
    m_callback = nullptr;
    if (callback)
        callback(false, std::string());
    return true;
}

bool CDialog::open(WindowHandle parent, const std::string& title, const std::string& message, bool withCancel,
                   bool inputMode, ResultCallback callback, int fontHeight, int minimumWidth, bool applyDesktopScale)
{
    // The dialog on screen keeps its own callback and text; the callback of this second call is
    // never run.
    if (isOpen())
        return true;
    m_inputMode = inputMode;
    m_callback = std::move(callback);
    m_openTime = getTimeMs();

    std::vector<std::string> lines;
    splitString(message, "\n", lines, CHARSET_UTF8);
    if (lines.empty())
        lines.push_back(std::string());

    IWindowSystem& windows = IWindowSystem::current();
    float scale = applyDesktopScale ? windows.getDesktopScale() : 1.0f;
    // Fractions are cut off. At a scale of 1.25 a font height of 20 becomes 25, the margin 15 and
    // a button 120 by 40.
    int f = static_cast<int>(fontHeight * scale);
    int W = static_cast<int>(minimumWidth * scale);
    int m = static_cast<int>(MARGIN * scale);
    int bw = static_cast<int>(BUTTON_WIDTH * scale);
    int bh = static_cast<int>(BUTTON_HEIGHT * scale);

    // The dialog's own font measures its text, so the widest line fits
    // between the margins.
    CWidgetFont& font = m_widgets->getFont();
    font.load(FONT_FAMILY, std::max(f, 1));
    std::string display;
    if (!inputMode) {
        for (size_t i = 0; i < lines.size(); ++i) {
            display += (i ? "\n" : "") + lines[i];
            W = std::max(W, font.measure(lines[i]) + 2 * m + TEXT_PADDING);
        }
    }
    // Three margins: above the field, between field and buttons, and below the buttons. One line
    // of 20 gives 32 + 36 + 20 = 88.
    int H = bh + 3 * m + static_cast<int>(lines.size()) * f;

    PlatformRect client;
    bool none = windows.getClientRect(parent, client) || client.right <= client.left || client.bottom <= client.top;
    // An iconified parent may have no client area, so it is restored and asked once more before
    // open gives up.
    if (none && windows.isMinimized(parent)) {
        windows.showWindow(parent, SW_RESTORE);
        none = windows.getClientRect(parent, client) || client.right <= client.left || client.bottom <= client.top;
    }
    if (none)
        return failOpen();
    const int px = client.left;
    const int py = client.top;
    const int cw = client.right - client.left;
    const int ch = client.bottom - client.top;

    bool horizontalBar = false;
    bool verticalBar = false;
    const int bar = CTextViewWidget::SCROLL_BAR_SIZE;
    // A scroll bar takes room from the other direction, so adding one can call for the second.
    // With a bar of 16, a 400 by 230 dialog in a 320 by 240 client is cut to 320 wide, grows to
    // 246 high, and so gets both bars and a height of 240.
    if (W > cw) {
        W = cw;
        if (H > ch) {
            horizontalBar = verticalBar = true;
            H = ch;
        } else {
            horizontalBar = true;
            H += bar;
            if (H > ch) {
                verticalBar = true;
                H = ch;
            }
        }
    } else if (H > ch) {
        W += bar;
        verticalBar = true;
        if (W > cw) {
            W = cw;
            horizontalBar = true;
        }
        H = ch;
    }

    int left = px + (cw - W) / 2;
    int top = py + (ch - H) / 2;
    // The window is tried a second time only if the desktop is smaller than the dialog in some
    // direction; otherwise the same request would just be repeated. The controls are laid out
    // afterwards, from the sizes that worked.
    if (m_widgets->create(title, left, top, W, H, true)) {
        int desktopWidth = 0;
        int desktopHeight = 0;
        windows.getDesktopSize(desktopWidth, desktopHeight);
        bool shrunk = false;
        if (desktopWidth > 0 && desktopWidth < W) {
            left = 0;
            W = desktopWidth;
            shrunk = true;
        }
        if (desktopHeight > 0 && desktopHeight < H) {
            top = 0;
            H = desktopHeight;
            shrunk = true;
        }
        if (!shrunk || m_widgets->create(title, left, top, W, H, true))
            return failOpen();
    }

    int fieldHeight = H - 3 * m - bh;
    if (inputMode) {
        m_edit = std::make_shared<CEditWidget>(m, m, W - 2 * m, fieldHeight);
        m_edit->setText(message);
        m_widgets->add(m_edit);
    } else {
        m_textView = std::make_shared<CTextViewWidget>(m, m, W - 2 * m, fieldHeight, horizontalBar, verticalBar);
        m_textView->setText(display);
        m_widgets->add(m_textView);
    }
    int buttonTop = H - bh - m;
    if (withCancel) {
        // Each button is centred in its own half: with W 240 and buttons of 96, OK starts at 12
        // and Cancel at 132.
        int x = (W / 2 - bw) / 2;
        m_ok = std::make_shared<CButtonWidget>(x, buttonTop, bw, bh, "OK");
        m_cancel = std::make_shared<CButtonWidget>(x + W / 2, buttonTop, bw, bh, "Cancel");
    } else {
        m_ok = std::make_shared<CButtonWidget>((W - bw) / 2, buttonTop, bw, bh, "OK");
    }
    m_ok->setCallback([this] { onEvent(keyEvent(VK_RETURN), nullptr); });
    m_widgets->add(m_ok);
    if (m_cancel) {
        m_cancel->setCallback([this] { onEvent(keyEvent(VK_ESCAPE), nullptr); });
        m_widgets->add(m_cancel);
    }
    m_widgets->setFilter([this](const WidgetEvent& event, CWidget* focus) { return onEvent(event, focus); });
    if (inputMode)
        m_widgets->setFocus(m_edit.get());
    else
        m_widgets->setFocus(m_ok.get());
    m_widgets->render();
    return false;
}

bool CDialog::openDefaultSize(WindowHandle parent, const std::string& title, const std::string& message,
                              bool withCancel, bool inputMode, ResultCallback callback)
{
    return open(parent, title, message, withCancel, inputMode, std::move(callback), 20, 240, false);
}

bool CDialog::onEvent(const WidgetEvent& event, CWidget* focus)
{
    if (!isOpen())
        return true;
    if (event.type == WidgetEvent::CLOSE)
        return true;
    if (event.type != WidgetEvent::KEY_DOWN)
        return false;
    // With Alt held only F4 is used up, so Alt+Enter goes past the dialog and does not accept it.
    if (event.alt)
        return event.key == VK_F4;
    switch (event.key) {
    case VK_TAB: {
        // Tab goes from the field to OK, then to Cancel if there is one, then back to the field.
        // Focus anywhere else, or none, also leads to the field.
        CWidget* field = m_inputMode ? static_cast<CWidget*>(m_edit.get()) : m_textView.get();
        CWidget* next = field;
        if (focus == field)
            next = m_ok.get();
        else if (focus == m_ok.get() && m_cancel)
            next = m_cancel.get();
        m_widgets->setFocus(next);
        m_widgets->render();
        return true;
    }
    case VK_RETURN:
    case VK_ESCAPE:
        // A key that comes too early is still used up: for a dialog opened at 1000 ms, Enter at
        // 1400 does nothing and at 1500 ends it.
        if (clockDiff(getTimeMs(), m_openTime) >= KEY_DELAY)
            finish(event.key == VK_RETURN);
        return true;
    default:
        return false;
    }
}

void CDialog::finish(bool accepted)
{
    // Read before destroy, which releases the controls. The text is passed on even when the dialog
    // was cancelled, so the callback must look at accepted.
    std::string text = m_inputMode ? (m_edit ? m_edit->getText() : std::string())
                                    : (m_textView ? m_textView->getText() : std::string());
    ResultCallback callback = std::move(m_callback);
    m_callback = nullptr;
    // Closed before the callback runs, so that the callback may open the
    // dialog again.
    destroy();
    if (callback)
        callback(accepted, text);
}

} // namespace tolvane
