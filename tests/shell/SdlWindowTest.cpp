/*
 * Drives real SDL windows with hand-made SDL events and checks the messages that the window system
 * hands to the shell. Three of the tests share one course: start SDL, make a CSdlWindowSystem
 * current, create a game window, empty the queue, then push events and read them back with
 * peekMessage. They unwind in the opposite order, so the window is destroyed and the current
 * pointer cleared before the system leaves its scope and SDL stops. The last test needs no SDL
 * start, since it only checks the key tables. Calls such as start and create return true on
 * failure, while peekMessage returns true when it has a message.
 */
#include "platform/CImeContext.h"
#include "platform/CSdlRuntime.h"
#include "platform/CSdlWindowSystem.h"
#include "platform/CWidgetWindow.h"
#include "platform/VirtualKeys.h"
#include "shell/CGameWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace tolvane;

namespace {

TEST(SdlWindow, OpensAndClosesAWindowOnTheDummyDriver)
{
    ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS)) << CSdlRuntime::lastError();
    {
        // The inner scope makes this object's destructor run while SDL is still up; without it,
        // destruction would come after the stop at the end of the test.
        CSdlWindowSystem system;
        IWindowSystem::setCurrent(&system);
        // SDL 2 may begin text input by itself when video starts, so this shows that it is off
        // once the system exists. The screen saver is the reverse case: SDL 2 disables it by
        // default, and it has to be enabled here.
        EXPECT_FALSE(SDL_IsTextInputActive()) << "no input method until a text entry asks";
        EXPECT_TRUE(SDL_IsScreenSaverEnabled());

        CGameWindow window;
        // The last of the strings becomes the native title, not "Tolvane". The 320 by 240 is the
        // client size, because SDL_GetWindowSize leaves out borders and caption.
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
        // Creation messages must be gone before the close, or the single peek after it would
        // return one of them instead of WM_DESTROY.
        while (system.peekMessage(m))
            CWindow::windowProc(m);

        // Copied before the close, because the lookup afterwards needs the handle value the window
        // had while it was open.
        WindowHandle handle = window.getHwnd();
        CWindow::windowProc({handle, WM_CLOSE, 0, 0});
        EXPECT_EQ(system.getNativeWindow(handle), nullptr) << "closing destroyed the window";
        ASSERT_TRUE(system.peekMessage(m));
        EXPECT_EQ(m.code, WM_DESTROY);
        window.destroy();
        // The current pointer refers to a local object, so it is cleared before that object goes
        // out of scope.
        IWindowSystem::setCurrent(nullptr);
    }
    CSdlRuntime::stop(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS);
}

// Events pushed into SDL's queue, as the driver would deliver them, come out
// as the shell's messages.
TEST(SdlWindow, EventsBecomeMessages)
{
    ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS)) << CSdlRuntime::lastError();
    {
        CSdlWindowSystem system;
        IWindowSystem::setCurrent(&system);
        CGameWindow window;
        ASSERT_FALSE(window.create(0, 0, 200, 100, nullptr, "Tolvane", "t", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
        // SDL events name their window by this numeric id, while shell messages carry the handle;
        // the key checks below cover the translation from one to the other.
        uint32_t id = SDL_GetWindowID(static_cast<SDL_Window*>(window.getNativeWindow()));
        PlatformMessage m;
        while (system.peekMessage(m)) {
        }
        // Reads until the queue is empty, so a size check on the result also catches extra
        // messages. It reuses the outer m, which is overwritten by each call.
        auto drain = [&] {
            std::vector<PlatformMessage> out;
            while (system.peekMessage(m))
                out.push_back(m);
            return out;
        };
        // SDL_PushEvent copies the event, so one variable can be changed and pushed again. It
        // returns 1 when queued and 0 when filtered out. A failed ASSERT here leaves only the
        // lambda, and the test carries on.
        auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };

        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.keysym.scancode = SDL_SCANCODE_A;
        push(e);
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        e.key.keysym.mod = KMOD_LALT;
        push(e);
        // Only the type changes: Return and the left Alt modifier are still set from the previous
        // push, which is why the release arrives as WM_SYSKEYUP.
        e.type = SDL_KEYUP;
        push(e);
        auto keys = drain();
        ASSERT_EQ(keys.size(), 3u);
        EXPECT_EQ(keys[0].code, WM_KEYDOWN);
        EXPECT_EQ(keys[0].wParam, 65u);
        EXPECT_EQ(keys[0].window, window.getHwnd());
        EXPECT_EQ(keys[1].code, WM_SYSKEYDOWN) << "Alt held";
        EXPECT_EQ(keys[1].wParam, 13u);
        EXPECT_EQ(keys[2].code, WM_SYSKEYUP);
        EXPECT_TRUE(keys[2].lParam & (intptr_t(1) << 31)) << "the transition bit of a release";

        // Half notches add up per direction; turning back starts afresh.
        struct Wheel {
            float amount;
            bool flipped;
        };
        std::vector<int> deltas;
        // Traced: 0.5 + 0.5 makes one notch, 120. Then -0.5 starts a new sum, and 0.8 turns back
        // and starts another, which 0.2 completes for the second 120. The flipped 2.0 counts as -2
        // and gives two messages of -120. If the sum were kept across turns, -0.5 + 0.8 + 0.2
        // would reach only 0.5 and the second 120 would be absent.
        for (Wheel w : {Wheel{0.5f, false}, Wheel{0.5f, false}, Wheel{-0.5f, false}, Wheel{0.8f, false},
                        Wheel{0.2f, false}, Wheel{2.0f, true}}) {
            SDL_Event wheel{};
            wheel.type = SDL_MOUSEWHEEL;
            wheel.wheel.windowID = id;
            wheel.wheel.preciseY = w.amount;
            // The whole-number field truncates 0.5 and 0.8 to 0, so these fractions can only be
            // picked up from preciseY.
            wheel.wheel.y = static_cast<int>(w.amount);
            wheel.wheel.direction = w.flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
            push(wheel);
        }
        for (const PlatformMessage& message : drain()) {
            // The delta has to be read as a signed 16-bit value; unsigned, -120 would appear as
            // 65416.
            if (message.code == WM_MOUSEWHEEL)
                deltas.push_back(hiWord(message.wParam));
        }
        EXPECT_EQ(deltas, (std::vector<int>{120, 120, -120, -120}));

        // A finger is a touch message; SDL's mouse made from touch is not a click.
        SDL_Event finger{};
        finger.type = SDL_FINGERDOWN;
        finger.tfinger.windowID = id;
        finger.tfinger.fingerId = 7;
        finger.tfinger.x = 0.5f;
        finger.tfinger.y = 0.25f;
        push(finger);
        SDL_Event click{};
        click.type = SDL_MOUSEBUTTONDOWN;
        click.button.windowID = id;
        click.button.which = SDL_TOUCH_MOUSEID;
        click.button.button = SDL_BUTTON_LEFT;
        push(click);
        // The same click from an ordinary mouse does get through, so two messages are expected
        // from three pushes: the touch and this click.
        click.button.which = 0;
        click.button.x = 12;
        click.button.y = 34;
        push(click);
        auto touch = drain();
        ASSERT_EQ(touch.size(), 2u);
        EXPECT_EQ(touch[0].code, WM_TOUCH);
        std::vector<TouchInput> inputs;
        ASSERT_FALSE(system.getTouchInput(touch[0].lParam, inputs));
        ASSERT_EQ(inputs.size(), 1u);
        // SDL gives finger positions as fractions of the window and TouchInput holds hundredths of
        // a pixel: 0.5 of 200 is 100 pixels, stored as 10000, and 0.25 of 100 is 25, stored as
        // 2500.
        EXPECT_EQ(inputs[0].x, 100 * 100);
        EXPECT_EQ(inputs[0].y, 25 * 100);
        EXPECT_EQ(inputs[0].id, 7);
        EXPECT_EQ(inputs[0].flags, static_cast<uint32_t>(TOUCHEVENTF_DOWN));
        // The message's lParam names the batch of touch points. It can be read until the message
        // is finished, after which getTouchInput reports failure.
        system.finishMessage(touch[0], true, 0);
        EXPECT_TRUE(system.getTouchInput(touch[0].lParam, inputs)) << "the batch is gone after its message";
        EXPECT_EQ(touch[1].code, WM_LBUTTONDOWN);
        EXPECT_EQ(loWord(static_cast<uintptr_t>(touch[1].lParam)), 12);
        EXPECT_EQ(hiWord(static_cast<uintptr_t>(touch[1].lParam)), 34);

        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.windowID = id;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        push(close);
        // The close request is only collected, not dispatched to windowProc, so the window still
        // exists and is destroyed explicitly below.
        auto closing = drain();
        ASSERT_EQ(closing.size(), 1u);
        EXPECT_EQ(closing[0].code, WM_CLOSE);
        window.destroy();
        IWindowSystem::setCurrent(nullptr);
    }
    CSdlRuntime::stop(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS);
}

// Typed text reaches the game window as characters, or through the input
// method's messages while an entry takes it; a widget window's events are
// its own and never become the game's messages.
TEST(SdlWindow, TextEventsFollowTheEntryAndWidgetWindowsKeepTheirEvents)
{
    ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO | CSdlRuntime::EVENTS)) << CSdlRuntime::lastError();
    {
        CSdlWindowSystem system;
        IWindowSystem::setCurrent(&system);
        CGameWindow window;
        ASSERT_FALSE(window.create(0, 0, 200, 100, nullptr, "Tolvane", "t", WS_OVERLAPPEDWINDOW, SW_SHOW, nullptr));
        uint32_t id = SDL_GetWindowID(static_cast<SDL_Window*>(window.getNativeWindow()));
        PlatformMessage m;
        while (system.peekMessage(m)) {
        }
        // Besides collecting codes, this checks that each message belongs to the game window, so
        // an event routed to the wrong window fails here too.
        auto codes = [&] {
            std::vector<uint32_t> out;
            while (system.peekMessage(m)) {
                EXPECT_EQ(m.window, window.getHwnd());
                out.push_back(m.code);
            }
            return out;
        };
        auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        typed.text.windowID = id;
        // One character of four UTF-8 bytes that needs two UTF-16 units, hence the two WM_CHAR
        // messages expected when no entry is active.
        std::strcpy(typed.text.text, "\xF0\x9F\x98\x80");
        SDL_Event editing{};
        editing.type = SDL_TEXTEDITING;
        editing.edit.windowID = id;
        std::strcpy(editing.edit.text, "\xE3\x81\x8B");

        // Without an entry: one character per UTF-16 unit, no composition.
        push(editing);
        push(typed);
        EXPECT_EQ(codes(), (std::vector<uint32_t>{WM_CHAR, WM_CHAR}));

        CImeContext& ime = CImeContext::current();
        ime.setEntryActive(true);
        push(typed);
        push(editing);
        push(typed);
        // With an entry active, the first text gives a single WM_CHAR for the whole character. The
        // editing event then opens a composition and updates it, and the second text closes it:
        // one more WM_IME_COMPOSITION for the result, then the end message. The result string is
        // UTF-8.
        EXPECT_EQ(codes(), (std::vector<uint32_t>{WM_CHAR, WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION,
                                                  WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION}));
        EXPECT_EQ(ime.getResultString(), "\xF0\x9F\x98\x80");
        // The context comes from current(), not from an object of this test, so its result and
        // entry flag are put back before the widget part.
        ime.reset();
        ime.setEntryActive(false);

        CWidgetWindow widgets;
        ASSERT_FALSE(widgets.create("w", 0, 0, 50, 20, false));
        std::vector<WidgetEvent::TYPE> seen;
        widgets.setFilter([&](const WidgetEvent& event, CWidget*) {
            seen.push_back(event.type);
            return true;
        });
        typed.text.windowID = widgets.getWindowId();
        push(typed);
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = widgets.getWindowId();
        key.key.keysym.scancode = SDL_SCANCODE_RETURN;
        push(key);
        // The queue is emptied before seen is compared, so events handed over during reading are
        // included. Both events must reach the filter, in push order, and leave nothing for the
        // game.
        EXPECT_EQ(codes(), std::vector<uint32_t>{});
        EXPECT_EQ(seen, (std::vector<WidgetEvent::TYPE>{WidgetEvent::TEXT_INPUT, WidgetEvent::KEY_DOWN}));
        widgets.destroy();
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
    // Left and right modifiers share one code, as do both Enter keys, but keypad digits keep their
    // own range: 0 is 48 on the main row and 96 on the keypad. Zero means no key.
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
    // One below the first index and one past the last: both must give 0 and not read outside a
    // table.
    EXPECT_EQ(virtualKeyFromScancode(-1), 0);
    EXPECT_EQ(virtualKeyFromScancode(SDL_NUM_SCANCODES), 0);

    int found[8];
    EXPECT_EQ(scancodesOfVirtualKey(16, found, 8), 2) << "either Shift";
    // The reverse lookup also knows side-specific codes: 160 finds left Shift alone, although the
    // forward mapping turns that scancode into 16.
    EXPECT_EQ(scancodesOfVirtualKey(160, found, 8), 1);
    EXPECT_EQ(found[0], SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(scancodesOfVirtualKey(13, found, 8), 2) << "both Enter keys";
    // Zero marks unmapped scancodes, so asking for it must not list them.
    EXPECT_EQ(scancodesOfVirtualKey(0, found, 8), 0);
}

} // namespace
