#pragma once

#include "platform/CFakeWindowSystem.h"
#include "platform/CManualClock.h"

namespace tolvane {

// A scripted desktop and clock for one test; the real ones come back after.
struct FakeDesktop {
    FakeDesktop()
    {
        IWindowSystem::setCurrent(&system);
        IClock::setCurrent(&clock);
    }
    ~FakeDesktop()
    {
        IWindowSystem::setCurrent(nullptr);
        IClock::setCurrent(nullptr);
    }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    CFakeWindowSystem system;
    CManualClock clock{1000};
};

} // namespace tolvane
