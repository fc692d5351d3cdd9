#include "platform/CSdlRuntime.h"
#include "platform/CSdlWindowSystem.h"
#include "platform/VirtualKeys.h"
#include "shell/CGameWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {

TEST(SdlWindow, OpensAndClosesAWindowOnTheDummyDriver)
{
    ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS)) << CSdlRuntime::lastError();
    {
        CSdlWindowSystem system;
        IWindowSystem::setCurrent(&system);
        EXPECT_FALSE(SDL_IsTextInputActive()) << "no input method until a text entry asks";
        EXPECT_TRUE(SDL_IsScreenSaverEnabled());

        CGameWindow window;
        ASSERT_FALSE(window.create(CWindow::CENTERED, CWindow::CENTERED, 320, 240, nullptr, "Tolvane", "テスト",
                                   WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
        ASSERT_NE(window.getHwnd(), nullptr);
        auto* native = static_cast<SDL_Window*>(window.getNativeWindow());
        ASSERT_NE(native, nullptr);
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(native, &w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        EXPECT_STREQ(SDL_GetWindowTitle(native), "テスト");

        // Drain what the driver reported about the new window.
        PlatformMessage m;
        while (system.peekMessage(m))
            CWindow::windowProc(m);

        WindowHandle handle = window.getHwnd();
        CWindow::windowProc({handle, WM_CLOSE, 0, 0});
        EXPECT_EQ(system.getNativeWindow(handle), nullptr) << "closing destroyed the window";
        ASSERT_TRUE(system.peekMessage(m));
        EXPECT_EQ(m.code, WM_DESTROY);
        window.destroy();
        IWindowSystem::setCurrent(nullptr);
    }
    CSdlRuntime::stop(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS);
}

TEST(SdlWindow, ScancodesMapToVirtualKeys)
{
    struct Case {
        SDL_Scancode scancode;
        int key;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, 65},       {SDL_SCANCODE_Z, 90},      {SDL_SCANCODE_0, 48},      {SDL_SCANCODE_9, 57},
        {SDL_SCANCODE_RETURN, 13},  {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_SPACE, 32},
        {SDL_SCANCODE_UP, 38},      {SDL_SCANCODE_DOWN, 40},   {SDL_SCANCODE_LEFT, 37},   {SDL_SCANCODE_RIGHT, 39},
        {SDL_SCANCODE_LSHIFT, 16},  {SDL_SCANCODE_RSHIFT, 16}, {SDL_SCANCODE_LCTRL, 17},  {SDL_SCANCODE_RALT, 18},
        {SDL_SCANCODE_F1, 112},     {SDL_SCANCODE_F5, 116},    {SDL_SCANCODE_F12, 123},   {SDL_SCANCODE_KP_0, 96},
        {SDL_SCANCODE_KP_9, 105},   {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9},   {SDL_SCANCODE_DELETE, 46},
        {SDL_SCANCODE_PAGEUP, 33},  {SDL_SCANCODE_HOME, 36},   {SDL_SCANCODE_COMMA, 188}, {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtualKeyFromScancode(c.scancode), c.key) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(virtualKeyFromScancode(-1), 0);
    EXPECT_EQ(virtualKeyFromScancode(SDL_NUM_SCANCODES), 0);

    int found[8];
    EXPECT_EQ(scancodesOfVirtualKey(16, found, 8), 2) << "either Shift";
    EXPECT_EQ(scancodesOfVirtualKey(160, found, 8), 1);
    EXPECT_EQ(found[0], SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(scancodesOfVirtualKey(13, found, 8), 2) << "both Enter keys";
    EXPECT_EQ(scancodesOfVirtualKey(0, found, 8), 0);
}

} // namespace
