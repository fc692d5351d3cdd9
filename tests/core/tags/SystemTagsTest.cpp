// The system and window tags through a fake window, input, dialog and key
// configuration: the title, the cursor, minimizing, the dialog's results
// and a dialog that cannot open, key roles, the right-click and avoid
// settings, and the URL handed to the opener as it was written.

#include "tests/core/tags/TagTestSupport.h"

#include "shell/CGameWindow.h"

#include <gtest/gtest.h>

#include <utility>

using namespace tagtest;

namespace {

class CFakeGameWindow : public CGameWindow {};

// Notes the positions asked for and leaves the real pointer where it is.
class CCursorInput : public CTolvaneInput {
public:
    using CTolvaneInput::CTolvaneInput;
    void setCursorPos(float x, float y) override { moves.emplace_back(x, y); }
    std::vector<std::pair<float, float>> moves;
};

// Opens unless told to fail; the test closes it through the kept callback.
class CFakeDialog : public CDialog {
public:
    // Returns true on failure. The request is noted even then, but the callback is kept only after
    // a successful open, so a test may call closeWith only in that case.
    bool open(WindowHandle, const std::string& title, const std::string& message, bool withCancel, bool inputMode,
              ResultCallback callback, int fontHeight, int minimumWidth, bool applyDesktopScale) override
    {
        opened.push_back({title, message, withCancel, inputMode, fontHeight, minimumWidth, applyDesktopScale});
        if (fails)
            return true;
        closeWith = std::move(callback);
        return false;
    }
    // Holds the arguments of open without the window and the callback, in the order in which
    // push_back fills them.
    struct COpen {
        std::string title, message;
        bool withCancel, inputMode;
        int fontHeight, minimumWidth;
        bool desktopScale;
    };
    std::vector<COpen> opened;
    ResultCallback closeWith;
    bool fails = false;
};

class CWheelKeyConfig : public CTolvaneKeyConfig {
public:
    bool wheelUp(int role) { return m_wheelUp[role]; }
    bool wheelDown(int role) { return m_wheelDown[role]; }
};

// Hands the fakes to the core and keeps each under its concrete type, so that tests can read what
// the core's interfaces do not show. The input and the key configuration are null until the core
// asks for them; the dialog exists from the start, so it can be told to fail beforehand.
class CSystemServices : public CRecordingServices {
public:
    std::shared_ptr<CTolvaneInput> createInput(WindowHandle window) override
    {
        input = std::make_shared<CCursorInput>(window);
        return input;
    }
    std::shared_ptr<CDialog> createDialog() override { return dialog; }
    std::shared_ptr<CTolvaneKeyConfig> createKeyConfig() override
    {
        keys = std::make_shared<CWheelKeyConfig>();
        return keys;
    }
    // Returns true, which here means that the opening failed, so each test also takes the failure
    // path.
    bool openUrl(const std::string& url) override
    {
        urls.push_back(url);
        return true;
    }
    std::shared_ptr<CCursorInput> input;
    std::shared_ptr<CFakeDialog> dialog = std::make_shared<CFakeDialog>();
    std::shared_ptr<CWheelKeyConfig> keys;
    std::vector<std::string> urls;
};

// The member order matters. Settings, charset and console are in force before the core is made,
// and the core, declared last, is destroyed first, while the window it points to still exists.
struct SystemFixture {
    SystemFixture()
        : settings({{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                    {"ini.DebugLevel", int32_t(1)}})
    {
        // The boot scenario must be there before initialize, which reads it.
        services->files = {{"main.iet", "[wait time=1]"}};
        core = std::make_unique<CTolvane>(&window, services);
        EXPECT_FALSE(core->initialize(false));
        // UTF-8 scenarios: the texts below are written in UTF-8.
        core->charsetIsUtf8 = CHARSET_UTF8;
    }
    void run(const std::string& name, Attributes attributes)
    {
        core->executeTag(false, makeBlock(name, attributes));
    }
    SettingsScope settings;
    CharsetScope charset{CHARSET_UTF8};
    ConsoleCapture console;
    CFakeGameWindow window;
    std::shared_ptr<CSystemServices> services = std::make_shared<CSystemServices>();
    std::unique_ptr<CTolvane> core;
};

} // namespace

// The same command works as a switch: the first run minimizes the window and the second brings it
// back.
TEST(SystemTags, CaptionAndMinimizeReachTheGameWindow)
{
    SystemFixture f;
    f.run("caption", {{"data", "第一章 – the start"}});
    EXPECT_EQ(f.window.getTitle(), "第一章 – the start");
    f.run("exec", {{"command", "minimize"}});
    EXPECT_TRUE(f.window.isMinimized());
    f.run("exec", {{"command", "minimize"}});
    EXPECT_FALSE(f.window.isMinimized());
}

// A single coordinate moves nothing, and a negative one is passed on unchanged.
TEST(SystemTags, MouseMovesOnlyWithBothCoordinatesAndHidesUntilShown)
{
    SystemFixture f;
    // Drops the changes made during boot, so that the list at the end belongs to these tags alone.
    f.services->cursorChanges.clear();
    f.run("mouse", {{"left", "10"}});
    f.run("mouse", {{"top", "10"}});
    EXPECT_TRUE(f.services->input->moves.empty());
    f.run("mouse", {{"left", "320"}, {"top", "-4"}});
    ASSERT_EQ(f.services->input->moves.size(), 1u);
    EXPECT_EQ(f.services->input->moves[0], std::make_pair(320.0f, -4.0f));

    f.run("mouse", {{"hide", "1"}});
    f.run("mouse", {{"hide", "yes"}});
    EXPECT_TRUE(f.core->cursorHidden);
    f.run("mouse", {{"hide", "0"}});
    EXPECT_FALSE(f.core->cursorHidden);
    // One entry for each of the three hide tags, even though the second repeats the first; the
    // moves before them add none.
    EXPECT_EQ(f.services->cursorChanges, (std::vector<bool>{false, false, true}));
}

// The delay is 100 ms. After 50 ms nothing has happened; another 60 ms make 110, and the cursor is
// hidden once. Setting 0 shows it again at once, without waiting for a frame.
TEST(SystemTags, MouseAutoHideCountsFromTheTagAndZeroShowsTheCursor)
{
    SystemFixture f;
    CFrameDriver driver;
    driver.frame(*f.core, 16);
    f.services->cursorChanges.clear();
    f.run("mouse", {{"autohide", "100"}});
    EXPECT_EQ(f.core->mouseAutoHideDelay, 100);
    driver.frame(*f.core, 50);
    EXPECT_TRUE(f.services->cursorChanges.empty());
    driver.frame(*f.core, 60);
    EXPECT_EQ(f.services->cursorChanges, (std::vector<bool>{false}));
    f.run("mouse", {{"autohide", "0"}});
    EXPECT_EQ(f.services->cursorChanges, (std::vector<bool>{false, true}));
    EXPECT_FALSE(f.core->cursorHidden) << "auto-hide leaves the hide flag alone";
}

// The tag only opens the dialog and puts the core into STATUS_DIALOG; the variables are written
// later, when the callback runs.
TEST(SystemTags, DialogStoresItsResultAndTheCutTextWhenItCloses)
{
    SystemFixture f;
    // The status before the dialog is the one it returns to, so it is set to a known value first.
    f.core->caret.status = STATUS_RUN;
    f.run("dialog", {{"varname", "t.ok"}, {"textfield", "t.name"}, {"textfieldsize", "4"}, {"title", "名前"},
                     {"message", "たろう"}, {"fontsize", "30"}});
    ASSERT_EQ(f.services->dialog->opened.size(), 1u);
    const auto& shown = f.services->dialog->opened[0];
    EXPECT_EQ(shown.title, "名前");
    EXPECT_EQ(shown.message, "たろう");
    EXPECT_TRUE(shown.withCancel);
    EXPECT_TRUE(shown.inputMode);
    EXPECT_EQ(shown.fontHeight, 30);
    EXPECT_EQ(shown.minimumWidth, 240);
    EXPECT_FALSE(shown.desktopScale);
    EXPECT_EQ(f.core->caret.status, STATUS_DIALOG);
    f.services->dialog->closeWith(true, "やまだたろう");
    EXPECT_EQ(f.core->caret.status, STATUS_RUN);
    EXPECT_EQ(f.core->variables->getInt("t.ok"), 1);
    // The size counts characters, not bytes: six were entered and four remain, which are 12 bytes
    // in UTF-8.
    EXPECT_EQ(f.core->variables->getString("t.name"), "やまだた");
}

// With neither varname nor textfield there is no cancel button and no input. Closing it with false
// still ends the wait, and no variable name is left behind.
TEST(SystemTags, AMessageDialogHasOnlyOkAndStoresNothing)
{
    SystemFixture f;
    f.core->caret.status = STATUS_RUN;
    f.run("dialog", {{"message", "hello"}});
    ASSERT_EQ(f.services->dialog->opened.size(), 1u);
    EXPECT_FALSE(f.services->dialog->opened[0].withCancel);
    EXPECT_FALSE(f.services->dialog->opened[0].inputMode);
    f.services->dialog->closeWith(false, "");
    EXPECT_EQ(f.core->caret.status, STATUS_RUN);
    EXPECT_TRUE(f.core->dialogResultVariable.empty());
}

// No callback will ever come from a dialog that did not open, so the tag itself must end the wait,
// or the scenario would hang.
TEST(SystemTags, ADialogThatCannotOpenEndsItsWaitAsACancel)
{
    SystemFixture f;
    f.services->dialog->fails = true;
    f.core->caret.status = STATUS_RUN;
    // Starts at 5, so that the 0 below proves a cancel was written and is not just the value of an
    // unset variable.
    f.core->variables->setInt("t.ok", 5);
    f.run("dialog", {{"varname", "t.ok"}});
    EXPECT_EQ(f.core->caret.status, STATUS_RUN);
    EXPECT_EQ(f.core->variables->getInt("t.ok"), 0);
    EXPECT_NE(f.console.output.find("ダイアログを開けませんでした。"), std::string::npos);
    // Input goes on: the next frame polls it again.
    EXPECT_FALSE(f.core->touch->isSuppressed());
}

// The dialog is never asked to open and the status does not change, so a skip cannot get stuck on
// a question.
TEST(SystemTags, ADialogDuringADebugSkipIsSkippedEntirely)
{
    SystemFixture f;
    f.core->caret.status = STATUS_RUN;
    f.core->debugSkipTarget = 12;
    f.run("dialog", {{"varname", "t.ok"}});
    EXPECT_TRUE(f.services->dialog->opened.empty());
    EXPECT_EQ(f.core->caret.status, STATUS_RUN);
}

// The list is split by kind: 13 and 32 become keys, while 136 sets the wheel-up flag and does not
// appear among the keys. A tag without keys clears both.
TEST(SystemTags, KeyconfigRebindsARoleAndWithoutKeysUnbindsIt)
{
    SystemFixture f;
    f.run("keyconfig", {{"role", "0"}, {"keys", "13,32,136"}});
    EXPECT_EQ(f.services->keys->getKeys().at(0), (std::set<int>{13, 32}));
    EXPECT_TRUE(f.services->keys->wheelUp(0));
    EXPECT_FALSE(f.services->keys->wheelDown(0));
    f.run("keyconfig", {{"role", "0"}});
    EXPECT_TRUE(f.services->keys->getKeys().at(0).empty());
    EXPECT_FALSE(f.services->keys->wheelUp(0));

    // A copy of all roles, to show that a tag without a role changes none of them and only reports
    // the missing parameter.
    auto before = f.services->keys->getKeys();
    f.run("keyconfig", {{"keys", "13"}});
    EXPECT_EQ(f.services->keys->getKeys(), before);
    EXPECT_NE(f.console.output.find("roleパラメータが必要です。"), std::string::npos);
}

// The two tags treat missing attributes differently. A bare rclick allows the click again but
// keeps its file, whereas a bare avoid resets both of its settings.
TEST(SystemTags, RclickAndAvoidSettings)
{
    SystemFixture f;
    f.run("rclick", {{"allow", "0"}, {"file", "menu.iet"}});
    EXPECT_FALSE(f.core->rclickAllowed);
    EXPECT_EQ(f.core->rclickFile, "menu.iet");
    f.run("rclick", {});
    EXPECT_TRUE(f.core->rclickAllowed);
    EXPECT_EQ(f.core->rclickFile, "menu.iet");

    f.run("avoid", {{"file", "work.png"}, {"windowbutton", "2"}});
    EXPECT_EQ(f.core->avoidFile, "work.png");
    EXPECT_EQ(f.core->avoidWindowButton, 2);
    f.run("avoid", {});
    EXPECT_EQ(f.core->avoidFile, "");
    EXPECT_EQ(f.core->avoidWindowButton, 0);
}

// Blanks, semicolon, ampersand and brackets must arrive unchanged and in one piece; splitting or
// escaping them on the way would fail the comparison.
TEST(SystemTags, OpenbrowserHandsTheTextOverWhole)
{
    SystemFixture f;
    // Shell syntax stays text: the opener gets one argument.
    f.run("openbrowser", {{"url", "https://example.com/?q=a b;rm -rf x&y=$(id)"}});
    EXPECT_EQ(f.services->urls, (std::vector<std::string>{"https://example.com/?q=a b;rm -rf x&y=$(id)"}));
    // A failed open is not reported.
    EXPECT_EQ(f.console.output, "");
}
