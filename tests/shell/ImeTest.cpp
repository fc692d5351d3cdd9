// IME entry into a text layer: typed characters and input-method messages
// against a recording layer, in the order the window delivers them.

#include "platform/CFakeWindowSystem.h"
#include "platform/CImeContext.h"
#include "platform/WindowMessages.h"
#include "shell/CIme.h"
#include "shell/IImeTextTarget.h"

#include "foundation/EngineCharset.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// Writes down every call; a text in the composition style is marked "~".
class CRecordingLayer : public IImeTextTarget {
public:
    int getCharset() const override { return charset; }
    // A redraw begins with clear, so calls holds the latest redraw alone and the tests compare it
    // whole.
    void clear() override { calls.clear(); }
    // The mark depends on the style at the moment of the call, so the entry has to set bit 0x20
    // before it adds the composition and take it away after. An empty composition is still added
    // and shows as a bare "~".
    void addText(const std::string& text) override { calls.push_back((style & 0x20 ? "~" : "") + text); }
    void newLine() override { calls.push_back("\\n"); }
    int32_t getStyle() const override { return style; }
    void setStyle(int32_t value) override { style = value; }

    int charset = CHARSET_UTF8;
    int32_t style = 0x08;
    std::vector<std::string> calls;
};

// An entry wired to a window and an input-method context. Messages go in through the window, as
// they would in the game; results are read from the layer's calls, from the entry itself and from
// the events list.
class Ime : public ::testing::Test {
protected:
    void SetUp() override
    {
        layer = std::make_shared<CRecordingLayer>();
        ime.setTextCallback([this](const std::string& t) { events.push_back("text:" + t); });
        ime.setEnterCallback([this] { events.push_back("enter"); });
    }
    // True when the message went on to the window's own handling.
    bool send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        intptr_t result = 0;
        // The window passes the listener's answer through, so false here means that the entry
        // consumed the message.
        return window.dispatchMessage(nullptr, message, wParam, lParam, result);
    }
    void type(const std::u16string& units)
    {
        // One message for each UTF-16 unit, so U+1F600 arrives as the two halves D83D and DE00,
        // and the entry must join them before it can append UTF-8.
        for (char16_t unit : units)
            send(WM_CHAR, unit, 1);
    }
    using Lines = std::vector<std::string>;

    CWindow window;
    CImeContext context;
    // Declared after the window and the context because it holds pointers to both; members are
    // destroyed in reverse order, so the entry goes first.
    CIme ime{&window, &context};
    std::shared_ptr<CRecordingLayer> layer;
    std::vector<std::string> events;
};

// The layer gets the committed text, then the composition, here empty, then the cursor mark.
// Attaching also reports the starting text once, which is why later tests find an event they did
// not cause.
TEST_F(Ime, AttachShowsTheStartingTextWithTheCursorMark)
{
    EXPECT_FALSE(ime.attach(layer, "名前"));
    EXPECT_EQ(layer->calls, (Lines{"名前", "~", "_"}));
    EXPECT_EQ(events, (Lines{"text:名前"}));
    EXPECT_FALSE(context.isOpen());
    // The style comes back after the composition.
    EXPECT_EQ(layer->style, 0x08);
}

TEST_F(Ime, TextInputAndTheInputMethodRouteLastAsLongAsTheEntry)
{
    CFakeWindowSystem desktop;
    IWindowSystem::setCurrent(&desktop);
    ime.attach(layer, "");
    // The window system sends typed text through the input method only
    // while the entry is there.
    EXPECT_TRUE(context.isEntryActive());
    EXPECT_TRUE(desktop.isTextInputOn());
    ime.detach();
    EXPECT_FALSE(context.isEntryActive());
    EXPECT_FALSE(desktop.isTextInputOn());
    // The desktop is a local object, so the current pointer must be cleared before it goes out of
    // scope. The checks above are EXPECT, not ASSERT, so a failing one still reaches this line.
    IWindowSystem::setCurrent(nullptr);
}

TEST_F(Ime, TypingAndBackspace)
{
    ime.attach(layer, "");
    type(u"ab");
    EXPECT_EQ(ime.getText(), "ab");
    send(WM_CHAR, 8);
    EXPECT_EQ(ime.getText(), "a");
    // Characters are appended as UTF-8, also beyond one byte and beyond
    // the basic plane (a surrogate pair typed as two characters).
    type(u"é日\U0001F600");
    EXPECT_EQ(ime.getText(), "aé日\U0001F600");
    // Backspace takes away a whole character whatever its length in UTF-8: four bytes for the
    // emoji, then three, two and one. The last round presses it on an empty text, which stays
    // empty.
    for (const char* left : {"aé日", "aé", "a", "", ""}) {
        send(WM_CHAR, 8);
        EXPECT_EQ(ime.getText(), left);
    }
    EXPECT_EQ(layer->calls, (Lines{"", "~", "_"}));
}

// Dropped means consumed: send answers false, so the window does not process the character either,
// and the text stays as it was. The one event is the report from attach.
TEST_F(Ime, ControlCharactersOtherThanBackspaceAndEnterAreDropped)
{
    ime.attach(layer, "x");
    for (uintptr_t code : {1, 9, 10, 27, 31, 127}) {
        EXPECT_FALSE(send(WM_CHAR, code)) << code;
        EXPECT_EQ(ime.getText(), "x") << code;
    }
    EXPECT_TRUE(events.size() == 1);
}

TEST_F(Ime, EnterRunsBothCallbacksOnceAndEndsTheEntry)
{
    ime.attach(layer, "");
    type(u"ok");
    // Attach and the typed letters have reported the text already; clearing leaves just what Enter
    // causes.
    events.clear();
    send(WM_CHAR, 13);
    // The text is reported before the enter callback runs, so a handler of enter finds the
    // variable already up to date.
    EXPECT_EQ(events, (Lines{"text:ok", "enter"}));
    EXPECT_TRUE(ime.isFinished());
    // Finished: every message goes on, nothing changes.
    EXPECT_TRUE(send(WM_CHAR, 13));
    EXPECT_TRUE(send(WM_CHAR, 'z'));
    EXPECT_EQ(events, (Lines{"text:ok", "enter"}));
    EXPECT_EQ(ime.getText(), "ok");
}

// The flag in lParam tells the entry which string to fetch from the context: GCS_COMPSTR replaces
// the composition shown, GCS_RESULTSTR appends to the text. The end message that follows must not
// append the result a second time.
TEST_F(Ime, ACompositionShowsAfterTheTextAndItsResultIsAppendedOnce)
{
    ime.attach(layer, "私は");
    send(WM_IME_STARTCOMPOSITION);
    context.setCompositionString("にほん");
    send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    EXPECT_EQ(layer->calls, (Lines{"私は", "~にほん", "_"}));
    EXPECT_EQ(ime.getText(), "私は");
    context.setResultString("日本");
    context.setCompositionString("");
    send(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    send(WM_IME_ENDCOMPOSITION);
    EXPECT_EQ(ime.getText(), "私は日本");
    // The committed characters have moved from the marked part into the plain text, and the
    // composition is empty again.
    EXPECT_EQ(layer->calls, (Lines{"私は日本", "~", "_"}));
    // The variable follows the committed text, never the composition.
    EXPECT_EQ(events, (Lines{"text:私は", "text:私は", "text:私は日本", "text:私は日本"}));
}

// While candidates are open the selected one stands in as the composition, and a new line with the
// list takes the place of the cursor mark. The second argument of setCandidates is the selected
// index from 0, so 1 picks 二本.
TEST_F(Ime, CandidatesFollowTheCompositionWithTheSelectedOneInBrackets)
{
    ime.attach(layer, "a");
    send(WM_IME_STARTCOMPOSITION);
    context.setCandidates({"日本", "二本", "2本"}, 1);
    send(WM_IME_NOTIFY, IMN_OPENCANDIDATE);
    EXPECT_EQ(ime.getComposition(), "二本");
    EXPECT_EQ(layer->calls, (Lines{"a", "~二本", "\\n", "日本 ", "[二本] ", "2本 "}));
    context.setCandidates({"日本", "二本", "2本"}, 2);
    send(WM_IME_NOTIFY, IMN_CHANGECANDIDATE);
    EXPECT_EQ(layer->calls, (Lines{"a", "~2本", "\\n", "日本 ", "二本 ", "[2本] "}));
    send(WM_IME_NOTIFY, IMN_CLOSECANDIDATE);
    EXPECT_TRUE(ime.getCandidates().empty());
    // No candidate list: nothing changes.
    context.setCandidates({}, 0);
    send(WM_IME_NOTIFY, IMN_OPENCANDIDATE);
    // An open notice with an empty list must leave the composition alone; 2本 is still there from
    // the last selection.
    EXPECT_EQ(ime.getComposition(), "2本");
}

// The notice carries no state of its own. The entry asks the context on receiving it, so a notice
// caused by the entry itself cannot flip the state the wrong way.
TEST_F(Ime, TheOpenStateIsReadFromTheInputMethod)
{
    ime.attach(layer, "");
    // The entry's own closing at attach notifies too: the state stays shut.
    send(WM_IME_NOTIFY, IMN_SETOPENSTATUS);
    EXPECT_FALSE(ime.isOpen());
    type(u"a");
    EXPECT_EQ(ime.getText(), "a");
    context.setOpen(true);
    send(WM_IME_NOTIFY, IMN_SETOPENSTATUS);
    EXPECT_TRUE(ime.isOpen());
    // Open: typed characters come through the composition instead.
    EXPECT_TRUE(send(WM_CHAR, 'b'));
    EXPECT_EQ(ime.getText(), "a");
    context.setOpen(false);
    send(WM_IME_NOTIFY, IMN_SETOPENSTATUS);
    type(u"c");
    EXPECT_EQ(ime.getText(), "ac");
}

// Conversion happens on the way to the layer only. Typed text and composition are both kept as
// UTF-8, so getText and the callbacks do not change with the layer's charset.
TEST_F(Ime, TextReachesTheLayerInItsCharset)
{
    layer->charset = CHARSET_SHIFT_JIS;
    ime.attach(layer, "");
    type(u"あ");
    context.setCompositionString("い");
    send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    // あ is 82 A0 and い 82 A2 in Shift_JIS; the callbacks keep UTF-8.
    EXPECT_EQ(layer->calls, (Lines{"\x82\xa0", "~\x82\xa2", "_"}));
    EXPECT_EQ(ime.getText(), "あ");
    EXPECT_EQ(events.back(), "text:あ");
}

// Without a layer the entry claims nothing, and with one it claims only messages it handles: the
// input method's context message is consumed, the unrelated one before it goes on. Detaching also
// empties the text.
TEST_F(Ime, OtherMessagesAndUnattachedEntriesLetMessagesGoOn)
{
    EXPECT_TRUE(send(WM_CHAR, 'a'));
    ime.attach(layer, "");
    EXPECT_TRUE(send(0x0200));
    EXPECT_FALSE(send(WM_IME_SETCONTEXT, 1, ISC_SHOWUIALL));
    ime.detach();
    EXPECT_TRUE(send(WM_CHAR, 'a'));
    EXPECT_EQ(ime.getText(), "");
    // A new attach starts over.
    ime.attach(layer, "again");
    send(WM_CHAR, 13);
    EXPECT_TRUE(ime.isFinished());
    // Attaching again without a detach must clear the finished state, or the new entry would
    // ignore its typing as the ended one did.
    ime.attach(layer, "");
    EXPECT_FALSE(ime.isFinished());
    type(u"z");
    EXPECT_EQ(ime.getText(), "z");
}

// SDL's text events become the messages above.
TEST(ImeEvents, SdlTextEventsBecomeCharactersAndCompositions)
{
    CImeContext context;
    std::vector<CImeContext::Message> messages;
    auto textEvent = [](Uint32 type, const char* t) {
        // The event is zeroed and the copy stops one byte short of the buffer, so the text ends in
        // a null even when it is cut.
        SDL_Event event{};
        event.type = type;
        if (type == SDL_TEXTINPUT)
            std::strncpy(event.text.text, t, sizeof event.text.text - 1);
        else
            std::strncpy(event.edit.text, t, sizeof event.edit.text - 1);
        return event;
    };
    SDL_Event typed = textEvent(SDL_TEXTINPUT, "aあ");
    EXPECT_TRUE(context.translateEvent(&typed, messages));
    // One message for each UTF-16 unit, not for each byte: あ is three bytes in the event but the
    // single unit 3042.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].code, WM_CHAR);
    EXPECT_EQ(messages[0].wParam, uintptr_t('a'));
    EXPECT_EQ(messages[1].wParam, uintptr_t(0x3042));
    messages.clear();
    SDL_Event editing = textEvent(SDL_TEXTEDITING, "にほ");
    context.translateEvent(&editing, messages);
    editing = textEvent(SDL_TEXTEDITING, "にほん");
    context.translateEvent(&editing, messages);
    SDL_Event committed = textEvent(SDL_TEXTINPUT, "日本");
    context.translateEvent(&committed, messages);
    std::vector<uint32_t> codes;
    // The first edit opens the composition and updates it, the second only updates it. Text
    // committed during a composition becomes a result and an end instead of WM_CHAR messages.
    // Messages are added to the vector, so the three events read as one sequence.
    for (const auto& m : messages)
        codes.push_back(m.code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION, WM_IME_COMPOSITION,
                                            WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}));
    EXPECT_EQ(messages[3].lParam, GCS_RESULTSTR);
    EXPECT_EQ(context.getResultString(), "日本");
    SDL_Event other{};
    other.type = SDL_MOUSEMOTION;
    EXPECT_FALSE(context.translateEvent(&other, messages));
}

// The translated messages drive an entry end to end.
TEST(ImeEvents, ATranslatedSequenceEndsInTheCommittedText)
{
    CWindow window;
    CImeContext context;
    CIme ime(&window, &context);
    auto layer = std::make_shared<CRecordingLayer>();
    ime.attach(layer, "");
    auto feed = [&](Uint32 type, const char* t) {
        SDL_Event event{};
        event.type = type;
        // 31 bytes leave the last byte of SDL's 32-byte text field zero, for either event type.
        std::strncpy(type == SDL_TEXTINPUT ? event.text.text : event.edit.text, t, 31);
        std::vector<CImeContext::Message> messages;
        context.translateEvent(&event, messages);
        for (const auto& m : messages) {
            intptr_t result = 0;
            window.dispatchMessage(nullptr, m.code, m.wParam, m.lParam, result);
        }
    };
    feed(SDL_TEXTINPUT, "x");
    feed(SDL_TEXTEDITING, "か");
    EXPECT_EQ(layer->calls, (std::vector<std::string>{"x", "~か", "_"}));
    feed(SDL_TEXTINPUT, "火");
    // The commit before this ended the composition, so this text is plain typing again and arrives
    // as WM_CHAR.
    feed(SDL_TEXTINPUT, "y");
    EXPECT_EQ(ime.getText(), "x火y");
    EXPECT_EQ(layer->calls, (std::vector<std::string>{"x火y", "~", "_"}));
}

} // namespace
