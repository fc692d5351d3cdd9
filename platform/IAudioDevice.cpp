#include "platform/IAudioDevice.h"

#include "platform/CSdlAudioDevice.h"

#include <cstdlib>

namespace tolvane {

namespace {

IAudioDevice* g_override = nullptr;
CSdlAudioDevice* g_sdl = nullptr;

void closeSdlDevice()
{
    // SDL's thread must stop before the process takes its memory away.
    if (g_sdl)
        g_sdl->close();
}

} // namespace

IAudioDevice& IAudioDevice::current()
{
    if (g_override)
        return *g_override;
    if (!g_sdl) {
        // Kept to the exit: players of the whole run share it.
        g_sdl = new CSdlAudioDevice();
        std::atexit(closeSdlDevice);
    }
    return *g_sdl;
}

void IAudioDevice::setCurrent(IAudioDevice* device)
{
    g_override = device;
}

} // namespace tolvane
