// The widget set's controls on their own: the edit's caret, selection,
// clipboard and composition, the read-only text's scrolling, and the button.

#include "tests/shell/WidgetTestSupport.h"

#include "platform/CButtonWidget.h"
#include "platform/CEditWidget.h"
#include "platform/CTextViewWidget.h"
#include "platform/CWidgetFont.h"
#include "platform/CWidgetWindow.h"
#include "platform/OsHelpers.h"

#include <SDL.h>

#include <cstring>

using namespace widgettest;

namespace {

class Widgets : public WidgetTest {
protected:
    // The base set-up comes first. The font of size 16 is then handed to the controls directly, as
    // they have no window here.
    void SetUp() override
    {
        WidgetTest::SetUp();
        ASSERT_FALSE(font.load("IPAGothic", 16));
    }
    CWidgetFont font;
};

TEST_F(Widgets, TheFontFindsAJapaneseFace)
{
    // More than 8 for each character: at size 16 a full-width glyph must take over half the size.
    EXPECT_GT(font.measure("日本語"), 3 * 8);
    EXPECT_EQ(font.measure(""), 0);
    CWidgetFont fallback;
    // A family the machine lacks still finds a face that has kana.
    ASSERT_FALSE(fallback.load("Tahoma", 20));
    EXPECT_GT(fallback.advance(U'あ'), 0);
}

// The steps run on one edit, so each starts from the state that the one before left. Anchor and
// caret count characters, not UTF-8 bytes. Two Shift+Right select 0 to 2, and typing one character
// replaces both and leaves the caret at 1. Left with 1 to 4 selected drops the selection and goes
// to its left end. Backspace at 0 does nothing.
TEST_F(Widgets, EditingKeysMoveTheCaretAndSelection)
{
    CEditWidget edit(0, 0, 200, 24);
    edit.setText("日本語です");
    struct {
        WidgetEvent event;
        std::string text;
        int anchor;
        int caret;
    } steps[] = {
        {key(VK_HOME), "日本語です", 0, 0},
        {key(VK_RIGHT, true), "日本語です", 0, 1},
        {key(VK_RIGHT, true), "日本語です", 0, 2},
        {text("英"), "英語です", 1, 1},
        {key(VK_END, true), "英語です", 1, 4},
        {key(VK_LEFT), "英語です", 1, 1},
        {key(VK_DELETE), "英です", 1, 1},
        {key(VK_BACK), "です", 0, 0},
        {key(VK_BACK), "です", 0, 0},
        {key('A', false, true), "です", 0, 2},
        {key(VK_RIGHT), "です", 2, 2},
        // Controls typed as text stay out of a single line.
        {text("a\nb\tc"), "ですabc", 5, 5},
    };
    for (const auto& step : steps) {
        edit.handle(step.event, font);
        EXPECT_EQ(edit.getText(), step.text) << step.event.key << step.event.text;
        EXPECT_EQ(edit.getAnchor(), step.anchor) << step.event.key << step.event.text;
        EXPECT_EQ(edit.getCaret(), step.caret) << step.event.key << step.event.text;
    }
}

TEST_F(Widgets, CutCopyAndPasteGoThroughTheClipboard)
{
    CEditWidget edit(0, 0, 200, 24);
    edit.setText("かなカナ");
    edit.select(0, 2);
    edit.handle(key('C', false, true), font);
    EXPECT_EQ(readClipboardText(), "かな");
    // The arguments are the two ends of the selection, counted in characters, so this takes the
    // last two.
    edit.select(2, 4);
    edit.handle(key('X', false, true), font);
    EXPECT_EQ(readClipboardText(), "カナ");
    EXPECT_EQ(edit.getText(), "かな");
    // An empty selection at the front, so the paste inserts there and replaces nothing. The caret
    // ends behind the two pasted characters.
    edit.select(0, 0);
    edit.handle(key('V', false, true), font);
    EXPECT_EQ(edit.getText(), "カナかな");
    EXPECT_EQ(edit.getCaret(), 2);
}

TEST_F(Widgets, ACompositionShowsUntilItIsCommitted)
{
    CEditWidget edit(0, 0, 200, 24);
    edit.setText("a");
    // Text still being composed is kept apart from the field's text until a plain text event
    // commits it and clears the composition.
    edit.handle(text("にほん", WidgetEvent::TEXT_EDITING), font);
    EXPECT_EQ(edit.getComposition(), "にほん");
    EXPECT_EQ(edit.getText(), "a");
    edit.handle(text("日本"), font);
    EXPECT_EQ(edit.getComposition(), "");
    EXPECT_EQ(edit.getText(), "a日本");
}

TEST_F(Widgets, AClickPutsTheCaretBetweenCharacters)
{
    CEditWidget edit(10, 0, 200, 24);
    edit.setText("abcd");
    // Half a character is where a click changes sides.
    int half = font.advance(U'a') / 2;
    // The edit starts at 10 and its text 2 further in. The click falls one pixel short of the
    // middle of the third character, so the caret stays before it, at 2.
    edit.handle(mouse(WidgetEvent::MOUSE_DOWN, 10 + 2 + font.measure("ab") + half - 1, 5), font);
    EXPECT_EQ(edit.getCaret(), 2);
    // Clicks beyond either end of the text put the caret at that end.
    edit.handle(mouse(WidgetEvent::MOUSE_DOWN, 500, 5), font);
    EXPECT_EQ(edit.getCaret(), 4);
    edit.handle(mouse(WidgetEvent::MOUSE_DOWN, 0, 5), font);
    EXPECT_EQ(edit.getCaret(), 0);
}

TEST_F(Widgets, TheReadOnlyTextScrollsWithinItsText)
{
    // Both bars are on, so of the 40 in height 24 are left for text.
    CTextViewWidget view(0, 0, 100, 40, true, true);
    view.setText("1\n2\n3\n4\n5\r\nlong line of text that is wide");
    EXPECT_EQ(view.getLines().size(), 6u);
    // CR LF and LF both end a line, and no CR stays in it.
    EXPECT_EQ(view.getLines()[4], "5");
    view.handle(key(VK_DOWN), font);
    // One step is one line of the font, 16.
    EXPECT_EQ(view.getScrollY(), 16);
    view.handle(key(VK_NEXT), font);
    view.handle(key(VK_NEXT), font);
    view.handle(key(VK_NEXT), font);
    // Three pages on from 16 would reach 88, so the end is taken from the view itself. The next
    // key proves that it is the limit.
    int bottom = view.getScrollY();
    EXPECT_LE(bottom, 6 * 16);
    view.handle(key(VK_DOWN), font);
    EXPECT_EQ(view.getScrollY(), bottom);
    // A page is the view's height less the bar's.
    view.handle(key(VK_PRIOR), font);
    EXPECT_EQ(view.getScrollY(), bottom - 24);
    // The scroll is at most 72 by now, and four pages of 24 cover 96, so the view must stop at 0.
    for (int i = 0; i < 4; ++i)
        view.handle(key(VK_PRIOR), font);
    EXPECT_EQ(view.getScrollY(), 0);
    view.handle(key(VK_RIGHT), font);
    EXPECT_GT(view.getScrollX(), 0);
    view.handle(key(VK_LEFT), font);
    view.handle(key(VK_LEFT), font);
    EXPECT_EQ(view.getScrollX(), 0);
    // The lines are joined with CR LF, whatever ended them in the input.
    EXPECT_EQ(view.getText(), "1\r\n2\r\n3\r\n4\r\n5\r\nlong line of text that is wide");
}

TEST_F(Widgets, AButtonFiresOnAClickInsideItOrSpace)
{
    CButtonWidget button(10, 10, 50, 20, "OK");
    int clicks = 0;
    button.setCallback([&] { ++clicks; });
    button.handle(mouse(WidgetEvent::MOUSE_DOWN, 20, 20), font);
    button.handle(mouse(WidgetEvent::MOUSE_UP, 20, 20), font);
    EXPECT_EQ(clicks, 1);
    // Released outside: no click.
    button.handle(mouse(WidgetEvent::MOUSE_DOWN, 20, 20), font);
    button.handle(mouse(WidgetEvent::MOUSE_UP, 90, 20), font);
    EXPECT_EQ(clicks, 1);
    // A key press is enough here; no release has to follow.
    button.handle(key(VK_SPACE), font);
    EXPECT_EQ(clicks, 2);
}

TEST_F(Widgets, SdlEventsOfAWidgetWindowReachItsFilterAndFocus)
{
    CWidgetWindow window;
    ASSERT_FALSE(window.create("t", 0, 0, 120, 30, false));
    window.getFont().load("IPAGothic", 16);
    auto edit = std::make_shared<CEditWidget>(0, 0, 120, 30);
    window.add(edit);
    window.setFocus(edit.get());
    std::vector<WidgetEvent::TYPE> seen;
    // Returning false lets the event go on to the focused edit, as its text shows later. Just the
    // close request is claimed.
    window.setFilter([&](const WidgetEvent& event, CWidget* focus) {
        seen.push_back(event.type);
        EXPECT_EQ(focus, edit.get());
        return event.type == WidgetEvent::CLOSE;
    });
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    typed.text.windowID = window.getWindowId();
    std::strcpy(typed.text.text, "ab");
    SDL_Event back{};
    back.type = SDL_KEYDOWN;
    back.key.windowID = window.getWindowId();
    // The scancode alone is filled in, so the key must be found from it.
    back.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
    SDL_Event all = back;
    all.key.keysym.scancode = SDL_SCANCODE_A;
    all.key.keysym.mod = KMOD_LCTRL;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = window.getWindowId();
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Event elsewhere = typed;
    elsewhere.text.windowID = window.getWindowId() + 100;
    // The text goes from ab to a, then to aab, and Ctrl+A selects 0 to 3.
    for (SDL_Event* event : {&typed, &back, &typed, &all, &close})
        EXPECT_TRUE(CWidgetWindow::routeSdlEvent(event));
    // An event for a window id that is not known is left to others, which the false return tells.
    EXPECT_FALSE(CWidgetWindow::routeSdlEvent(&elsewhere));
    EXPECT_EQ(edit->getText(), "aab");
    EXPECT_EQ(edit->getAnchor(), 0);
    EXPECT_EQ(edit->getCaret(), 3);
    EXPECT_EQ(seen, (std::vector<WidgetEvent::TYPE>{WidgetEvent::TEXT_INPUT, WidgetEvent::KEY_DOWN,
                                                    WidgetEvent::TEXT_INPUT, WidgetEvent::KEY_DOWN,
                                                    WidgetEvent::CLOSE}));
    window.destroy();
    // After destroy() the id is no longer known, so an event that was taken before is now refused.
    EXPECT_FALSE(CWidgetWindow::routeSdlEvent(&typed));
}

} // namespace
