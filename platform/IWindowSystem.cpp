#include "platform/IWindowSystem.h"

#include "platform/CFakeWindowSystem.h"

namespace tolvane {

namespace {
IWindowSystem* g_current = nullptr;

// Without a backend nothing can be shown: windows are refused and the
// input reads as idle.
CFakeWindowSystem& inert()
{
    static CFakeWindowSystem system = [] {
        CFakeWindowSystem s;
        s.setRefuseWindows(true);
        return s;
    }();
    return system;
}
} // namespace

IWindowSystem& IWindowSystem::current()
{
    return g_current ? *g_current : inert();
}

void IWindowSystem::setCurrent(IWindowSystem* system)
{
    g_current = system;
}

} // namespace tolvane
