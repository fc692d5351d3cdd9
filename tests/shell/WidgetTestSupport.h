#pragma once

// What the dialog, text-field and widget tests share: a running video
// subsystem (SDL's dummy driver unless a display is given), a parent window
// of known place and size, and events as the widget window receives them.

#include "platform/CFakeWindowSystem.h"
#include "platform/CManualClock.h"
#include "platform/CSdlRuntime.h"
#include "platform/WidgetEvent.h"

#include <gtest/gtest.h>

#include <string>

namespace widgettest {

using namespace tolvane;

// The desktop with one parent window whose client area and minimized state
// the test sets directly.
class CFakeParentWindows : public CFakeWindowSystem {
public:
    bool getClientRect(WindowHandle window, PlatformRect& rect) override
    {
        ++reads;
        if (window != handle || (minimized && !restored))
            return true;
        rect = {left, top, left + clientWidth, top + clientHeight};
        return false;
    }
    bool isMinimized(WindowHandle window) override { return window == handle && minimized && !restored; }
    void showWindow(WindowHandle window, int command) override
    {
        if (window == handle && command == SW_RESTORE)
            restored = true;
        else
            CFakeWindowSystem::showWindow(window, command);
    }
    void getDesktopSize(int& width, int& height) override
    {
        width = desktopWidth;
        height = desktopHeight;
    }
    float getDesktopScale() override { return desktopScale; }

    void* handle = reinterpret_cast<void*>(0x1234);
    int left = 100;
    int top = 50;
    int clientWidth = 640;
    int clientHeight = 480;
    int desktopWidth = 1920;
    int desktopHeight = 1080;
    float desktopScale = 1.0f;
    bool minimized = false;
    bool restored = false;
    int reads = 0;
};

// Video running, the fake parent and a scripted clock in place.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(CSdlRuntime::start(CSdlRuntime::VIDEO)) << CSdlRuntime::lastError();
        IWindowSystem::setCurrent(&parent);
        IClock::setCurrent(&clock);
    }
    void TearDown() override
    {
        IClock::setCurrent(nullptr);
        IWindowSystem::setCurrent(nullptr);
        CSdlRuntime::stop(CSdlRuntime::VIDEO);
    }

    CFakeParentWindows parent;
    CManualClock clock{5000};
};

inline WidgetEvent key(int code, bool shift = false, bool control = false, bool alt = false)
{
    WidgetEvent event;
    event.type = WidgetEvent::KEY_DOWN;
    event.key = code;
    event.shift = shift;
    event.control = control;
    event.alt = alt;
    return event;
}

inline WidgetEvent text(const std::string& typed, WidgetEvent::TYPE type = WidgetEvent::TEXT_INPUT)
{
    WidgetEvent event;
    event.type = type;
    event.text = typed;
    return event;
}

inline WidgetEvent mouse(WidgetEvent::TYPE type, int x, int y)
{
    WidgetEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    return event;
}

} // namespace widgettest
