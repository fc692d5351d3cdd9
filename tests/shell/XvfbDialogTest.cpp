// On a real X display (an Xvfb of the test's own): the clipboard as other
// programs read it, and the dialog as it shows on the screen, written as a
// screenshot into the test output.

#include "tests/shell/WidgetTestSupport.h"
#include "tests/platform/XvfbServer.h"

#include "platform/CTextViewWidget.h"
#include "platform/CWidgetWindow.h"
#include "platform/OsHelpers.h"
#include "shell/CDialog.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

// The session bus library keeps a buffer of its own to the end.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

using namespace widgettest;

namespace {

namespace fs = std::filesystem;

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a shell command.
std::string capture(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// One Xvfb for the whole suite, with video up on it; both are stopped
// after the last test, video first, so that no thread of the X libraries
// is left running at the exit.
class XDisplay : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!haveTool("Xvfb") || !haveTool("xclip") || !haveTool("import") || !haveTool("convert")) {
            problem = "Xvfb, xclip and ImageMagick are needed (scripts/setup)";
            return;
        }
        if (xvfb.start()) {
            problem = xvfb.problem();
            return;
        }
        xvfb.use();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (CSdlRuntime::start(CSdlRuntime::VIDEO))
            problem = "no video on " + xvfb.display() + ": " + CSdlRuntime::lastError();
        else
            m_video = true;
    }
    void TearDown() override
    {
        if (m_video)
            CSdlRuntime::stop(CSdlRuntime::VIDEO);
        m_video = false;
        xvfb.stop();
    }

    xvfbtest::XvfbServer xvfb;
    std::string problem;

private:
    bool m_video = false;
};

XDisplay* display = static_cast<XDisplay*>(::testing::AddGlobalTestEnvironment(new XDisplay));

class OnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!display->problem.empty())
            GTEST_SKIP() << display->problem;
        IWindowSystem::setCurrent(&parent);
        IClock::setCurrent(&clock);
    }
    void TearDown() override
    {
        IClock::setCurrent(nullptr);
        IWindowSystem::setCurrent(nullptr);
    }
    // Runs the command while this process answers the X server's requests
    // (a clipboard owner must serve the text itself).
    std::string whilePumping(const std::string& command)
    {
        auto result = std::async(std::launch::async, [command] { return capture(command); });
        while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            CWidgetWindow::pumpEvents();
        return result.get();
    }

    CFakeParentWindows parent;
    CManualClock clock{5000};
};

TEST_F(OnX, OtherProgramsReadTheClipboard)
{
    CWidgetWindow owner;
    ASSERT_FALSE(owner.create("clipboard", 0, 0, 10, 10, false));
    for (int i = 0; i < 10; ++i) {
        CWidgetWindow::pumpEvents();
        SDL_Delay(10);
    }
    writeClipboardText("日本語のテキスト");
    EXPECT_EQ(whilePumping("xclip -selection clipboard -o -t UTF8_STRING"), "日本語のテキスト");
    writeClipboardText("second");
    EXPECT_EQ(whilePumping("xclip -selection clipboard -o -t UTF8_STRING"), "second");
    writeClipboardText("日本語のテキスト");
    EXPECT_EQ(whilePumping("xclip -selection clipboard -o -t UTF8_STRING"), "日本語のテキスト");
}

TEST_F(OnX, TheDialogShowsItsThreeLinesOnTheScreen)
{
    parent.left = 0;
    parent.top = 0;
    parent.clientWidth = 1024;
    parent.clientHeight = 768;
    CDialog dialog;
    const std::string message = "セーブデータを上書きします。\nよろしいですか？\n（この操作は取り消せません）";
    ASSERT_FALSE(dialog.openDefaultSize(parent.handle, "確認", message, true, false, nullptr));
    CWidgetWindow& window = *dialog.getWidgetWindow();

    fs::path output = fs::path(TOLVANE_BINARY_DIR) / "test-output";
    fs::create_directories(output);
    fs::path shot = output / "dialog.png";
    const CWidgetCanvas& canvas = window.getCanvas();
    std::string screen;
    size_t differing = 0;
    size_t dark = 0;
    // The server maps and shows the window in its own time: the screen is
    // read again, the window drawn once more each time, until it shows the
    // canvas or a minute has gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        CWidgetWindow::pumpEvents();
        window.render();
        CWidgetWindow::pumpEvents();
        std::string geometry = std::to_string(window.getWidth()) + "x" + std::to_string(window.getHeight()) + "+" +
                               std::to_string(window.getX()) + "+" + std::to_string(window.getY());
        ASSERT_EQ(std::system(("DISPLAY=" + display->xvfb.display() + " import -window root -crop " + geometry +
                               " +repage " + shot.string())
                                  .c_str()),
                  0);
        ASSERT_TRUE(fs::exists(shot));
        // What the screen shows is what the dialog drew.
        screen = capture("convert " + shot.string() + " -depth 8 rgb:-");
        ASSERT_EQ(screen.size(), static_cast<size_t>(canvas.getWidth()) * canvas.getHeight() * 3);
        differing = 0;
        dark = 0;
        for (int y = 0; y < canvas.getHeight(); ++y) {
            for (int x = 0; x < canvas.getWidth(); ++x) {
                uint32_t pixel = canvas.getPixel(x, y);
                const unsigned char* rgb = reinterpret_cast<const unsigned char*>(screen.data()) +
                                           (static_cast<size_t>(y) * canvas.getWidth() + x) * 3;
                if (rgb[0] != ((pixel >> 16) & 0xFF) || rgb[1] != ((pixel >> 8) & 0xFF) || rgb[2] != (pixel & 0xFF))
                    ++differing;
                CTextViewWidget* view = dialog.getTextView();
                if (view->contains(x, y) && rgb[0] < 96)
                    ++dark;
            }
        }
    } while (differing != 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(differing, 0u);
    // Three lines of glyphs leave ink in the text.
    EXPECT_GT(dark, 300u);
    EXPECT_EQ(dialog.getTextView()->getLines().size(), 3u);
}

} // namespace
