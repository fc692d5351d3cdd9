// The text field over the game screen: the change callback sees the text
// from before each character, Enter is swallowed and ends the entry only
// after the first second, the field moves and keeps its text, and Alt keys
// never reach the edit.

#include "tests/shell/WidgetTestSupport.h"

#include "platform/CEditWidget.h"
#include "platform/CWidgetWindow.h"
#include "shell/CTextField.h"

#include <vector>

using namespace widgettest;

namespace {

class TextField : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        field = std::make_unique<CTextField>(parent.handle);
    }
    void TearDown() override
    {
        field.reset();
        WidgetTest::TearDown();
    }
    void record()
    {
        field->setChangeCallback([this](const std::string& t) { events.push_back("change:" + t); });
        field->setEnterCallback([this] { events.push_back("enter"); });
    }
    CWidgetWindow& container() { return *field->getContainer(); }

    std::unique_ptr<CTextField> field;
    std::vector<std::string> events;
};

TEST_F(TextField, TypingShowsTheTextBeforeEachCharacterAndEnterEnds)
{
    ASSERT_FALSE(field->create(10, 20, 200, 30, ""));
    record();
    clock.advance(1001);
    container().dispatch(text("a"));
    container().dispatch(text("b"));
    container().dispatch(key(VK_RETURN));
    EXPECT_EQ(events, (std::vector<std::string>{"change:", "change:a", "change:ab", "enter"}));
    // Enter never reaches the edit.
    EXPECT_EQ(field->getText(), "ab");
}

TEST_F(TextField, TextOfSeveralCharactersCountsEachOne)
{
    ASSERT_FALSE(field->create(0, 0, 200, 30, "名"));
    record();
    container().dispatch(text("前です"));
    EXPECT_EQ(events, (std::vector<std::string>{"change:名", "change:名前", "change:名前で"}));
    EXPECT_EQ(field->getText(), "名前です");
}

TEST_F(TextField, EnterWithinTheFirstSecondIsSwallowedWithoutEnding)
{
    ASSERT_FALSE(field->create(0, 0, 200, 30, "x"));
    record();
    clock.advance(1000);
    container().dispatch(key(VK_RETURN));
    EXPECT_EQ(events, (std::vector<std::string>{"change:x"}));
    clock.advance(1);
    container().dispatch(key(VK_RETURN));
    EXPECT_EQ(events, (std::vector<std::string>{"change:x", "change:x", "enter"}));
}

TEST_F(TextField, ItIsPlacedOverTheMainWindowsClientArea)
{
    ASSERT_FALSE(field->create(15, 30, 300, 45, "keep"));
    EXPECT_EQ(container().getX(), 100 + 15);
    EXPECT_EQ(container().getY(), 50 + 30);
    EXPECT_EQ(container().getWidth(), 300);
    EXPECT_EQ(container().getHeight(), 45);
    EXPECT_EQ(container().getFont().getPixelHeight(), 45);
    CWidgetWindow* first = field->getContainer();
    // Again: the same control moves, keeps its text, the font follows.
    ASSERT_FALSE(field->create(5, 6, 120, 24, ""));
    EXPECT_EQ(field->getContainer(), first);
    EXPECT_EQ(container().getX(), 105);
    EXPECT_EQ(container().getY(), 56);
    EXPECT_EQ(field->getEdit()->getWidth(), 120);
    EXPECT_EQ(container().getFont().getPixelHeight(), 24);
    EXPECT_EQ(field->getText(), "keep");
    EXPECT_EQ(field->getX(), 5);
    EXPECT_EQ(field->getHeight(), 24);
    ASSERT_FALSE(field->create(5, 6, 120, 24, "new"));
    EXPECT_EQ(field->getText(), "new");
}

TEST_F(TextField, AltKeysNeverReachTheEdit)
{
    ASSERT_FALSE(field->create(0, 0, 200, 30, "abc"));
    record();
    clock.advance(2000);
    container().dispatch(key(VK_RETURN, false, false, true));
    container().dispatch(key(VK_BACK, false, false, true));
    EXPECT_EQ(parent.pendingMessages(), 0u);
    EXPECT_EQ(events, std::vector<std::string>{});
    EXPECT_EQ(field->getText(), "abc");
    container().dispatch(key(VK_F4, false, false, true));
    // The main window is destroyed, as its own Alt+F4 would end the game.
    PlatformMessage message;
    ASSERT_TRUE(parent.peekMessage(message));
    EXPECT_EQ(message.window, parent.handle);
    EXPECT_EQ(message.code, static_cast<uint32_t>(WM_DESTROY));
    EXPECT_FALSE(parent.peekMessage(message));
    // Other keys edit as usual.
    container().dispatch(key(VK_BACK));
    EXPECT_EQ(field->getText(), "ab");
}

TEST_F(TextField, NoFieldWithoutAMainWindow)
{
    CTextField orphan(reinterpret_cast<void*>(0x77));
    EXPECT_TRUE(orphan.create(0, 0, 100, 20, "x"));
    EXPECT_EQ(orphan.getText(), "");
    EXPECT_EQ(orphan.getContainer(), nullptr);
}

} // namespace
