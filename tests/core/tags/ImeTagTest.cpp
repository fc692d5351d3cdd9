// The tag "ime": the IME entry into the current message layer and the text
// field over the game screen, each waiting until Enter with the variable
// following the typing, and their objects gone at the next frame.

#include "tests/core/CoreTestSupport.h"
#include "tests/shell/WidgetTestSupport.h"

#include "core/script/CTolvaneVariables.h"
#include "graphics/CStage.h"
#include "platform/CImeContext.h"
#include "platform/CWidgetWindow.h"
#include "platform/WindowMessages.h"
#include "shell/CGameWindow.h"
#include "shell/CIme.h"
#include "shell/CTextField.h"
#include "text/CLinkableTextLayer.h"

#include <gtest/gtest.h>

using namespace coretest;

namespace {

// Keeps a list of what stands on the layer since the last clear, so after a redraw it holds only
// the newest picture of the entry.
class CRecordingTextLayer : public CLinkableTextLayer {
public:
    CRecordingTextLayer() : CLinkableTextLayer(nullptr, nullptr) {}
    int32_t addTextPlain(const char* text) override
    {
        // Text added while bit 0x20 of the style is set gets a "~" in front, which lets the tests
        // tell the composition from committed text.
        calls.push_back((getProperty().style & 0x20 ? "~" : "") + std::string(text));
        return 0;
    }
    void newLine(bool) override { calls.push_back("\\n"); }
    void clear() override { calls.clear(); }
    std::vector<std::string> calls;
};

class ImeTag : public widgettest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The game window has no native window here: its handle is null.
        parent.handle = nullptr;
    }
    // The core goes first, so the entry objects it owns are destroyed before the base class takes
    // down what they were built on.
    void TearDown() override
    {
        core.reset();
        WidgetTest::TearDown();
    }
    // The files must be in place before initialize, and the layer is set after it because the
    // stage belongs to the core. On a second call the new core is constructed before the
    // assignment destroys the old one.
    void boot(const std::string& scenario)
    {
        services = std::make_shared<CRecordingServices>();
        services->files = {{"main.iet", scenario}};
        core = std::make_unique<CTolvane>(&window, services);
        ASSERT_FALSE(core->initialize(false));
        layer = std::make_shared<CRecordingTextLayer>();
        core->stage->currentMessageLayer = layer;
    }
    // Time moves only when a test advances the clock, so waits measured in milliseconds are exact
    // here.
    void frame(uint32_t ms = 16)
    {
        clock.advance(ms);
        core->update(clock.now());
    }
    bool send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        intptr_t result = 0;
        return window.dispatchMessage(nullptr, message, wParam, lParam, result);
    }
    std::string variable(const std::string& name) { return core->variables->getString(name); }

    // Members are destroyed in reverse order, so the character set and the settings declared first
    // stay in force until the core and the window are gone.
    CharsetScope charset{CHARSET_SHIFT_JIS};
    SettingsScope settings{{{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                            {"ini.DebugLevel", int32_t(1)}}};
    ConsoleCapture console;
    CGameWindow window;
    std::shared_ptr<CRecordingServices> services;
    std::unique_ptr<CTolvane> core;
    std::shared_ptr<CRecordingTextLayer> layer;
};

// "あ" in Shift_JIS as the scenario writes it; the layer gets Shift_JIS too.
const std::string A_SJIS = "\x82\xa0";

TEST_F(ImeTag, TheImeEntryWaitsForEnterWhileTheVariableFollowsTheCommittedText)
{
    boot("[ime varname=name default=" + A_SJIS + "]\n[wait time=1]\n");
    frame();
    ASSERT_EQ(core->caret.status, CTolvane::STATUS_WAIT);
    ASSERT_NE(core->textEntryWindow, nullptr);
    // The three entries are the committed text, the composition, still empty and so a bare "~",
    // and the cursor.
    EXPECT_EQ(layer->calls, (std::vector<std::string>{A_SJIS, "~", "_"}));
    send(WM_CHAR, 'b');
    EXPECT_EQ(variable("name"), A_SJIS + "b");
    // A composition not yet committed stays out of the variable.
    CImeContext::current().setCompositionString("い");
    send(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    // The composition was given as UTF-8 and reaches the layer as the Shift_JIS bytes 82 A2,
    // marked as not yet committed.
    EXPECT_EQ(layer->calls, (std::vector<std::string>{A_SJIS + "b", "~\x82\xa2", "_"}));
    EXPECT_EQ(variable("name"), A_SJIS + "b");
    // Frames, clicks and time do not end it.
    for (int i = 0; i < 5; ++i)
        frame(1000);
    EXPECT_EQ(core->caret.status, CTolvane::STATUS_WAIT);

    // A weak pointer watches the entry without keeping it alive, so the checks below show when the
    // core itself lets go of it.
    std::weak_ptr<void> entry = core->textEntryWindow;
    send(WM_CHAR, 13);
    EXPECT_EQ(variable("name"), A_SJIS + "b");
    EXPECT_EQ(core->caret.status, CTolvane::STATUS_RUN);
    // Deleted at the next frame, not inside its own message handling.
    EXPECT_FALSE(entry.expired());
    frame();
    EXPECT_TRUE(entry.expired());
    EXPECT_TRUE(send(WM_CHAR, 'c'));
}

TEST_F(ImeTag, AnImeEntryWithoutVarnameUsesTheEmptyName)
{
    boot("[ime]\n");
    frame();
    send(WM_CHAR, 'q');
    send(WM_CHAR, 13);
    EXPECT_EQ(variable(""), "q");
}

TEST_F(ImeTag, TheFieldIsPlacedThroughTheLetterboxAndEndsOnALateEnter)
{
    boot("[ime type=field varname=typed left=10 top=20 width=200 height=30 default=" + A_SJIS + "]\n");
    // The mapping is set before the first frame because the tag runs in that frame and places the
    // field by it.
    core->stage->scale = 1.5f;
    core->stage->offsetX = 100.0f;
    core->stage->offsetY = 0.0f;
    frame();
    ASSERT_EQ(core->caret.status, CTolvane::STATUS_WAIT);
    auto field = std::static_pointer_cast<CTextField>(core->textEntryField);
    ASSERT_NE(field, nullptr);
    // Scale and offset are applied to the position: 10 * 1.5 + 100 is 115 and 20 * 1.5 + 0 is 30.
    // The size is only scaled, so 200 by 30 becomes 300 by 45.
    EXPECT_EQ(field->getX(), 115);
    EXPECT_EQ(field->getY(), 30);
    EXPECT_EQ(field->getWidth(), 300);
    EXPECT_EQ(field->getHeight(), 45);
    EXPECT_EQ(core->textFieldRect.getLeft(), 10);
    // textFieldRect stays in game coordinates and its right and bottom edges are inclusive: 10 +
    // 200 - 1 is 209 and 20 + 30 - 1 is 49.
    EXPECT_EQ(core->textFieldRect.getRight(), 209);
    EXPECT_EQ(core->textFieldRect.getBottom(), 49);
    // The field holds UTF-8, while the variable gets Shift_JIS; the same letter is therefore
    // compared in two encodings in this test.
    EXPECT_EQ(field->getText(), "あ");

    CWidgetWindow& container = *field->getContainer();
    container.dispatch(widgettest::text("x"));
    container.dispatch(widgettest::text("y"));
    // Each character shows the text from before it.
    EXPECT_EQ(variable("typed"), A_SJIS + "x");
    // Enter brings the variable up to the full text, including the last character, even when it
    // comes too early to end the wait.
    container.dispatch(widgettest::key(VK_RETURN));
    EXPECT_EQ(variable("typed"), A_SJIS + "xy");
    // Within the first second: still waiting.
    EXPECT_EQ(core->caret.status, CTolvane::STATUS_WAIT);
    // Exactly 1000 ms after the field appeared is still too early; one more millisecond lets Enter
    // through, so the limit itself does not count as passed.
    clock.advance(1000);
    container.dispatch(widgettest::key(VK_RETURN));
    EXPECT_EQ(core->caret.status, CTolvane::STATUS_WAIT);
    clock.advance(1);
    container.dispatch(widgettest::key(VK_RETURN));
    EXPECT_EQ(core->caret.status, CTolvane::STATUS_RUN);
    std::weak_ptr<CTextField> alive = field;
    // The test gives up its own reference, so only the core can be keeping the field alive until
    // the next frame.
    field.reset();
    EXPECT_FALSE(alive.expired());
    frame();
    EXPECT_TRUE(alive.expired());
}

TEST_F(ImeTag, TheFieldFollowsTheGamePictureWhenTheWindowIsResized)
{
    boot("[ime type=field varname=typed left=10 top=20 width=200 height=30 default=" + A_SJIS + "]\n");
    frame();
    auto field = std::static_pointer_cast<CTextField>(core->textEntryField);
    ASSERT_NE(field, nullptr);
    // A drawing stage laid out anew: the mapping of the larger window.
    core->stage->softwareRenderer = false;
    core->stage->renderer.reset();
    core->stage->scale = 2.5f;
    core->stage->offsetX = 7.0f;
    core->stage->offsetY = 3.0f;
    core->onWindowResized();
    // The field is placed again from the game coordinates, not from its old window position: 10 *
    // 2.5 + 7 is 32 and 20 * 2.5 + 3 is 53, with a size of 500 by 75.
    EXPECT_EQ(field->getX(), 32);
    EXPECT_EQ(field->getY(), 53);
    EXPECT_EQ(field->getWidth(), 500);
    EXPECT_EQ(field->getHeight(), 75);
    EXPECT_EQ(field->getText(), "あ") << "the text stays";
}

// If an entry that cannot be made still waited, no Enter could ever end the wait and the scenario
// would hang. Both kinds are tried, the IME entry without a message layer and the field that fails
// to be created.
TEST_F(ImeTag, AnEntryThatCannotBeShownDoesNotWait)
{
    boot("[ime varname=v]\n");
    // boot sets a layer, so it is removed afterwards and before the frame in which the tag runs.
    core->stage->currentMessageLayer.reset();
    frame();
    EXPECT_NE(core->caret.status, CTolvane::STATUS_WAIT);
    // SetUp made this handle null. A value that differs from it makes the creation of the field
    // fail, which is reported on the console.
    parent.handle = reinterpret_cast<void*>(0x55);
    boot("[ime type=field varname=v width=10 height=10]\n");
    frame();
    EXPECT_NE(core->caret.status, CTolvane::STATUS_WAIT);
    EXPECT_NE(console.output.find("テキストフィールドを作成できません"), std::string::npos) << console.output;
}

} // namespace
