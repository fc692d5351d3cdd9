// On a real X display (an Xvfb of the test's own): the clipboard as other
// programs read it, and the dialog as it shows on the screen, written as a
// screenshot into the test output.

#include "tests/shell/WidgetTestSupport.h"

#include "platform/CTextViewWidget.h"
#include "platform/CWidgetWindow.h"
#include "platform/OsHelpers.h"
#include "shell/CDialog.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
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

// An Xvfb on the first free display from :90, for the whole suite.
class XvfbEnvironment {
public:
    bool start()
    {
        for (int display = 90; display < 140; ++display) {
            std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            if (fs::exists(lock) || fs::exists(socket))
                continue;
            std::string name = ":" + std::to_string(display);
            const char* argv[] = {"Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
            if (posix_spawnp(&m_pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
                return false;
            // Ours once the lock names our server; a server that exits lost
            // the display to another run that started at the same time.
            bool ready = false;
            for (int i = 0; i < 200 && !ready; ++i) {
                int status = 0;
                if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    m_pid = 0;
                    break;
                }
                std::ifstream in(lock);
                long owner = 0;
                ready = fs::exists(socket) && (in >> owner) && owner == m_pid;
                if (!ready)
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            if (!ready) {
                stop();
                continue;
            }
            m_display = name;
            return true;
        }
        return false;
    }
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// The X libraries that SDL loads keep what they allocated until the
// process ends: video stays up for the whole run (unloading them would turn
// their memory into leaks), and the one Xvfb stops after the last test.
class XDisplay : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!haveTool("Xvfb") || !haveTool("xclip") || !haveTool("import") || !haveTool("convert")) {
            problem = "Xvfb, xclip and ImageMagick are needed (scripts/setup)";
            return;
        }
        if (!xvfb.start()) {
            problem = "no free display for Xvfb";
            return;
        }
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (CSdlRuntime::start(CSdlRuntime::VIDEO))
            problem = "no video on " + xvfb.display() + ": " + CSdlRuntime::lastError();
    }
    void TearDown() override { xvfb.stop(); }

    XvfbEnvironment xvfb;
    std::string problem;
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
    // Let the server map the window, then draw once more.
    for (int i = 0; i < 20; ++i) {
        CWidgetWindow::pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    window.render();
    SDL_Delay(100);

    fs::path output = fs::path(TOLVANE_BINARY_DIR) / "test-output";
    fs::create_directories(output);
    fs::path shot = output / "dialog.png";
    std::string geometry = std::to_string(window.getWidth()) + "x" + std::to_string(window.getHeight()) + "+" +
                           std::to_string(window.getX()) + "+" + std::to_string(window.getY());
    ASSERT_EQ(std::system(("DISPLAY=" + display->xvfb.display() + " import -window root -crop " + geometry + " +repage " +
                           shot.string())
                              .c_str()),
              0);
    ASSERT_TRUE(fs::exists(shot));
    // What the screen shows is what the dialog drew.
    std::string screen = capture("convert " + shot.string() + " -depth 8 rgb:-");
    const CWidgetCanvas& canvas = window.getCanvas();
    ASSERT_EQ(screen.size(), static_cast<size_t>(canvas.getWidth()) * canvas.getHeight() * 3);
    size_t differing = 0;
    size_t dark = 0;
    for (int y = 0; y < canvas.getHeight(); ++y) {
        for (int x = 0; x < canvas.getWidth(); ++x) {
            uint32_t pixel = canvas.getPixel(x, y);
            const unsigned char* rgb =
                reinterpret_cast<const unsigned char*>(screen.data()) + (static_cast<size_t>(y) * canvas.getWidth() + x) * 3;
            if (rgb[0] != ((pixel >> 16) & 0xFF) || rgb[1] != ((pixel >> 8) & 0xFF) || rgb[2] != (pixel & 0xFF))
                ++differing;
            CTextViewWidget* view = dialog.getTextView();
            if (view->contains(x, y) && rgb[0] < 96)
                ++dark;
        }
    }
    EXPECT_EQ(differing, 0u);
    // Three lines of glyphs leave ink in the text.
    EXPECT_GT(dark, 300u);
    EXPECT_EQ(dialog.getTextView()->getLines().size(), 3u);
}

} // namespace
