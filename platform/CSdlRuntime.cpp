#include "platform/CSdlRuntime.h"

#include <SDL.h>

#include <cstdlib>

namespace tolvane {

namespace {

uint32_t sdlFlags(uint32_t subsystems)
{
    uint32_t flags = 0;
    if (subsystems & CSdlRuntime::VIDEO)
        flags |= SDL_INIT_VIDEO;
    if (subsystems & CSdlRuntime::AUDIO)
        flags |= SDL_INIT_AUDIO;
    if (subsystems & CSdlRuntime::TIMER)
        flags |= SDL_INIT_TIMER;
    if (subsystems & CSdlRuntime::JOYSTICK)
        flags |= SDL_INIT_JOYSTICK;
    if (subsystems & CSdlRuntime::EVENTS)
        flags |= SDL_INIT_EVENTS;
    return flags;
}

bool hasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

} // namespace

bool CSdlRuntime::start(uint32_t subsystems)
{
    SDL_SetMainReady();
    uint32_t flags = sdlFlags(subsystems);
    if ((flags & SDL_INIT_VIDEO) && !std::getenv("SDL_VIDEODRIVER") && !hasDisplay())
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if ((flags & SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return true;
    }
    flags &= ~static_cast<uint32_t>(SDL_INIT_AUDIO);
    if (flags && SDL_InitSubSystem(flags) != 0) {
        if (subsystems & AUDIO)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return true;
    }
    return false;
}

void CSdlRuntime::stop(uint32_t subsystems)
{
    SDL_QuitSubSystem(sdlFlags(subsystems));
    if (SDL_WasInit(0) == 0)
        SDL_Quit();
}

std::string CSdlRuntime::videoDriver()
{
    const char* d = SDL_GetCurrentVideoDriver();
    return d ? d : "";
}

std::string CSdlRuntime::audioDriver()
{
    const char* d = SDL_GetCurrentAudioDriver();
    return d ? d : "";
}

std::string CSdlRuntime::lastError()
{
    return SDL_GetError();
}

} // namespace tolvane
