// The text-input dialog: its layout over the parent (measured with its own
// font), the keys that end it on a scripted clock, the focus order, the
// result texts, and the dialogs that cannot open.

#include "tests/shell/WidgetTestSupport.h"

#include "platform/CButtonWidget.h"
#include "platform/CEditWidget.h"
#include "platform/CTextViewWidget.h"
#include "platform/CWidgetWindow.h"
#include "shell/CDialog.h"

#include <optional>

using namespace widgettest;

namespace {

struct CResult {
    bool accepted = false;
    std::string text;
};

// Opens the dialog over the parent window and the clock of WidgetTest, and records how it ends. No
// real time passes: a test moves the clock by hand.
class Dialog : public WidgetTest {
protected:
    // Keeps the last result and counts the calls, so a test can tell an end reported once from one
    // reported twice. The callback holds this, so it must not outlive the fixture.
    CDialog::ResultCallback recorder()
    {
        return [this](bool accepted, const std::string& text) {
            ++calls;
            result = CResult{accepted, text};
        };
    }
    // For use while the dialog is open, as the pointer is dereferenced as it is.
    CWidgetWindow& window() { return *dialog.getWidgetWindow(); }

    CDialog dialog;
    std::optional<CResult> result;
    int calls = 0;
};

const std::string THREE_LINES = "一行目\n二行目\n三行目";

TEST_F(Dialog, AThreeLineMessageWithDefaultSizes)
{
    // The open calls return false on success, so ASSERT_FALSE means that the dialog is up.
    ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "確認", THREE_LINES, false, false, recorder()));
    ASSERT_TRUE(dialog.isOpen());
    CWidgetWindow& w = window();
    // 32 + 3 x 12 + 3 x 20.
    EXPECT_EQ(w.getHeight(), 128);
    EXPECT_EQ(w.getWidth(), 240);
    // Centred on the parent's client area.
    EXPECT_EQ(w.getX(), 100 + (640 - 240) / 2);
    // With the line above this gives 300, 226: the client area starts at 100, 50 and measures 640
    // x 480.
    EXPECT_EQ(w.getY(), 50 + (480 - 128) / 2);
    EXPECT_EQ(w.getTitle(), "確認");
    CTextViewWidget* view = dialog.getTextView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(dialog.getEdit(), nullptr);
    EXPECT_EQ(view->getX(), 12);
    EXPECT_EQ(view->getY(), 12);
    EXPECT_EQ(view->getWidth(), 240 - 24);
    // 60 is left after three margins of 12 and the button's 32, exactly three lines of 20, so no
    // bar is needed.
    EXPECT_EQ(view->getHeight(), 128 - 36 - 32);
    EXPECT_EQ(view->getLines(), (std::vector<std::string>{"一行目", "二行目", "三行目"}));
    EXPECT_FALSE(view->hasHorizontalBar());
    EXPECT_FALSE(view->hasVerticalBar());
    // Only OK, centred, and it has the focus in message mode.
    EXPECT_EQ(dialog.getCancelButton(), nullptr);
    EXPECT_EQ(dialog.getOkButton()->getX(), (240 - 96) / 2);
    // The button is 96 x 32 and stands one margin above the bottom edge, here at 72, 84.
    EXPECT_EQ(dialog.getOkButton()->getY(), 128 - 32 - 12);
    EXPECT_EQ(w.getFocus(), dialog.getOkButton());
}

TEST_F(Dialog, ButtonsWithCancelShareTheWidth)
{
    // The last three arguments are the height of a text line, the width, and whether the desktop
    // scale applies.
    ASSERT_FALSE(dialog.open(parent.handle, "t", "name", true, true, recorder(), 20, 300, false));
    EXPECT_EQ(window().getWidth(), 300);
    // Each button is centred in its own half of 150, so OK starts at 27 and Cancel at 177.
    EXPECT_EQ(dialog.getOkButton()->getX(), (150 - 96) / 2);
    EXPECT_EQ(dialog.getCancelButton()->getX(), (150 - 96) / 2 + 150);
    EXPECT_EQ(dialog.getCancelButton()->getLabel(), "Cancel");
    // Input mode: the field holds the message and has the focus.
    ASSERT_NE(dialog.getEdit(), nullptr);
    EXPECT_EQ(dialog.getEdit()->getText(), "name");
    EXPECT_EQ(window().getFocus(), dialog.getEdit());
    // Button, three margins and a single line make 88.
    EXPECT_EQ(window().getHeight(), 32 + 36 + 20);
}

TEST_F(Dialog, TheDesktopScaleScalesEverySize)
{
    parent.desktopScale = 1.5f;
    ASSERT_FALSE(dialog.open(parent.handle, "t", "x", false, true, recorder(), 20, 240, true));
    EXPECT_EQ(window().getWidth(), 360);
    EXPECT_EQ(window().getHeight(), 48 + 3 * 18 + 30);
    EXPECT_EQ(dialog.getOkButton()->getWidth(), 144);
    // An open dialog refuses another open, so it is destroyed before the second half.
    dialog.destroy();
    ASSERT_FALSE(dialog.open(parent.handle, "t", "x", false, true, recorder(), 20, 240, false));
    // The scale is still 1.5, but with false as last argument the width stays as given.
    EXPECT_EQ(window().getWidth(), 240);
}

TEST_F(Dialog, ALongLineWidensTheDialogSoThatItFits)
{
    const std::string line = "とても長い一行のメッセージです";
    ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "t", line, false, false, recorder()));
    int textWidth = window().getFont().measure(line);
    // Makes sure of the premise: a line that fits in the default 240 would prove nothing about
    // widening.
    EXPECT_GT(textWidth, 240);
    EXPECT_GE(dialog.getTextView()->getWidth(), textWidth);
    EXPECT_FALSE(dialog.getTextView()->hasHorizontalBar());
}

TEST_F(Dialog, TooLargeForTheParentGetsScrollBars)
{
    // A bar takes 16 and can force the other one. One line needs 88 and would fit in a height of
    // 96, but the horizontal bar makes it 104, so the second row gets both. Five lines need 168,
    // over 100, so a vertical bar widens the dialog to 256. That fits in 640 but not in 250, where
    // the last row gets both.
    struct {
        int clientWidth;
        int clientHeight;
        std::string message;
        bool horizontal;
        bool vertical;
        int width;
        int height;
    } cases[] = {
        // Too wide: the parent's width and a horizontal bar below the text.
        {200, 480, "a much too wide line of message text", true, false, 200, 32 + 36 + 20 + 16},
        // Too wide and too tall with the bar: both bars.
        {200, 96, "a much too wide line of message text", true, true, 200, 96},
        // Too tall: a vertical bar widens it.
        {640, 100, "1\n2\n3\n4\n5", false, true, 240 + 16, 100},
        // Too tall, and too wide with the bar.
        {250, 100, "1\n2\n3\n4\n5", true, true, 250, 100},
    };
    for (const auto& c : cases) {
        // Set before the dialog opens, because the layout is worked out from the parent's size at
        // that point.
        parent.clientWidth = c.clientWidth;
        parent.clientHeight = c.clientHeight;
        ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "t", c.message, false, false, recorder())) << c.message;
        EXPECT_EQ(dialog.getTextView()->hasHorizontalBar(), c.horizontal) << c.clientWidth << "x" << c.clientHeight;
        EXPECT_EQ(dialog.getTextView()->hasVerticalBar(), c.vertical) << c.clientWidth << "x" << c.clientHeight;
        EXPECT_EQ(window().getWidth(), c.width) << c.clientWidth << "x" << c.clientHeight;
        EXPECT_EQ(window().getHeight(), c.height) << c.clientWidth << "x" << c.clientHeight;
        dialog.destroy();
    }
}

TEST_F(Dialog, KeysWithinHalfASecondOfOpeningAreIgnored)
{
    ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "t", "名前", true, true, recorder()));
    // One millisecond short of the limit: neither Enter nor Escape ends the dialog.
    clock.advance(499);
    window().dispatch(key(VK_RETURN));
    window().dispatch(key(VK_ESCAPE));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(dialog.isOpen());
    // Exactly 500 now, and keys count from here on.
    clock.advance(1);
    // Typed text goes in at the end of the message, so the result is both parts joined.
    window().dispatch(text("太郎"));
    window().dispatch(key(VK_RETURN));
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(result->accepted);
    EXPECT_EQ(result->text, "名前太郎");
    EXPECT_FALSE(dialog.isOpen());
}

TEST_F(Dialog, EveryWayOut)
{
    // A row gives the way out and the buttons and mode it is tried with. Escape ends the input
    // even without a Cancel button, and a cancelled input still hands over its text, with accepted
    // false. In message mode the text comes back with CR LF line ends, though it went in with LF.
    struct {
        const char* what;
        bool withCancel;
        bool inputMode;
        bool accepted;
        std::string text;
    } cases[] = {
        {"enter", true, true, true, "draft"},        {"escape", true, true, false, "draft"},
        {"ok", true, true, true, "draft"},           {"cancel", true, true, false, "draft"},
        {"escape", false, true, false, "draft"},     {"enter", false, false, true, "line 1\r\nline 2"},
        {"ok", false, false, true, "line 1\r\nline 2"},
    };
    for (const auto& c : cases) {
        // The recorder counts on across rows, so the count starts anew for the check of exactly
        // one call.
        calls = 0;
        std::string message = c.inputMode ? "draft" : "line 1\nline 2";
        ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "t", message, c.withCancel, c.inputMode, recorder()));
        // Past the half second in which keys are ignored.
        clock.advance(600);
        std::string what = c.what;
        if (what == "enter" || what == "escape") {
            window().dispatch(key(what == "enter" ? VK_RETURN : VK_ESCAPE));
        } else {
            CButtonWidget* button = what == "ok" ? dialog.getOkButton() : dialog.getCancelButton();
            // A point 5 inside the button. Press and release must both land on it to make a click.
            int x = button->getX() + 5;
            int y = button->getY() + 5;
            window().dispatch(mouse(WidgetEvent::MOUSE_DOWN, x, y));
            window().dispatch(mouse(WidgetEvent::MOUSE_UP, x, y));
        }
        ASSERT_EQ(calls, 1) << what;
        EXPECT_EQ(result->accepted, c.accepted) << what;
        EXPECT_EQ(result->text, c.text) << what;
        EXPECT_FALSE(dialog.isOpen()) << what;
    }
}

TEST_F(Dialog, CloseRequestsAndAltF4DoNothing)
{
    ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "t", "x", false, true, recorder()));
    // Well past the key delay, so the delay cannot be the reason that nothing happens.
    clock.advance(1000);
    WidgetEvent close;
    close.type = WidgetEvent::CLOSE;
    window().dispatch(close);
    // The three flags are shift, control and alt.
    window().dispatch(key(VK_F4, false, false, true));
    EXPECT_TRUE(dialog.isOpen());
    EXPECT_EQ(calls, 0);
}

TEST_F(Dialog, TabWalksTheControls)
{
    ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "t", "x", true, true, recorder()));
    std::vector<const void*> seen;
    for (int i = 0; i < 4; ++i) {
        // Noted before the Tab is sent: the first entry is the focus after opening, and the fourth
        // shows that the walk wraps round.
        seen.push_back(window().getFocus());
        window().dispatch(key(VK_TAB));
    }
    EXPECT_EQ(seen, (std::vector<const void*>{dialog.getEdit(), dialog.getOkButton(), dialog.getCancelButton(),
                                              dialog.getEdit()}));
    dialog.destroy();
    ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "t", "x", false, true, recorder()));
    // Without Cancel there are two stops, so two Tabs lead back to the field.
    window().dispatch(key(VK_TAB));
    window().dispatch(key(VK_TAB));
    EXPECT_EQ(window().getFocus(), dialog.getEdit());
}

TEST_F(Dialog, AnOpenDialogRefusesASecondOpen)
{
    ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "t", "first", false, true, recorder()));
    // Refused without a callback: the first dialog is still running, and its own end is yet to be
    // reported.
    EXPECT_TRUE(dialog.openDefaultSize(parent.handle, "t", "second", false, true, recorder()));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(dialog.getEdit()->getText(), "first");
}

TEST_F(Dialog, ADialogThatCannotOpenEndsAtOnceWithAnEmptyResult)
{
    // No such parent.
    EXPECT_TRUE(dialog.openDefaultSize(reinterpret_cast<void*>(0x9), "t", "x", false, true, recorder()));
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(result->accepted);
    EXPECT_EQ(result->text, "");
    EXPECT_FALSE(dialog.isOpen());
    // A parent with an empty client area.
    parent.clientWidth = 0;
    EXPECT_TRUE(dialog.openDefaultSize(parent.handle, "t", "x", false, true, recorder()));
    // The count goes on from the first failure: one more call for this one.
    EXPECT_EQ(calls, 2);
}

TEST_F(Dialog, AMinimizedParentIsRestoredFirst)
{
    parent.minimized = true;
    ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "t", "x", false, true, recorder()));
    EXPECT_TRUE(parent.restored);
    EXPECT_TRUE(dialog.isOpen());
}

// A framed window of the window system: the dialog is centred on its client
// area, not on the frame, after the minimized window was restored.
TEST_F(Dialog, AFramedWindowOfTheWindowSystemIsRestoredAndItsClientAreaUsed)
{
    // Stands in for the fixture's parent until the end of the test, when the current window system
    // is set back before this local object goes.
    CFakeWindowSystem desktop;
    IWindowSystem::setCurrent(&desktop);
    desktop.setFrameSize(16, 39);
    WindowHandle game = nullptr;
    ASSERT_FALSE(desktop.createWindow({"game", 100, 50, 640, 480, WS_OVERLAPPEDWINDOW, nullptr}, game));
    desktop.showWindow(game, SW_MINIMIZE);
    ASSERT_FALSE(dialog.openDefaultSize(game, "t", THREE_LINES, false, false, recorder()));
    EXPECT_FALSE(desktop.isMinimized(game));
    PlatformRect client;
    ASSERT_FALSE(desktop.getClientRect(game, client));
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
    // The frame adds 16 x 39 in all, of which 8 lie on the left and 31 on top. The client area of
    // the window at 100, 50 therefore starts at 108, 81.
    EXPECT_EQ(client.left, 100 + 8);
    EXPECT_EQ(client.top, 50 + 31);
    // 308, and 257 for the next line. Centring on the frame would give other values.
    EXPECT_EQ(window().getX(), client.left + (640 - 240) / 2);
    EXPECT_EQ(window().getY(), client.top + (480 - 128) / 2);
    IWindowSystem::setCurrent(&parent);
}

TEST_F(Dialog, TheSameObjectOpensAgainAfterItEnded)
{
    for (int round = 0; round < 3; ++round) {
        ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "t", std::to_string(round), false, true, recorder()));
        // The key delay starts again with each opening, so the clock has to move on in each round.
        clock.advance(500);
        window().dispatch(key(VK_RETURN));
        EXPECT_EQ(result->text, std::to_string(round));
    }
    EXPECT_EQ(calls, 3);
}

// A plain test without the WidgetTest fixture, so none of its set-up runs. It sets the parent
// windows itself, and the failed open must still call back once, before it returns.
TEST(DialogWithoutVideo, CannotOpenAndEnds)
{
    widgettest::CFakeParentWindows parent;
    IWindowSystem::setCurrent(&parent);
    CDialog dialog;
    int calls = 0;
    EXPECT_TRUE(dialog.openDefaultSize(parent.handle, "t", "x", false, true, [&](bool accepted, const std::string& t) {
        ++calls;
        EXPECT_FALSE(accepted);
        EXPECT_EQ(t, "");
    }));
    EXPECT_EQ(calls, 1);
    // The parent is a local object, so the global pointer to it must not outlive the test.
    IWindowSystem::setCurrent(nullptr);
}

} // namespace
