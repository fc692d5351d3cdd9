#include "platform/CSdlRuntime.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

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

XErrorHandler g_previousXErrorHandler = nullptr;

// A window manager destroys its frame windows when it likes (leaving full
// screen unmaps the game window, and its frame goes): SDL's X11 driver may
// then ask about a frame that is gone, and Xlib's default answer to that
// error ends the process. Such an error is passed over; every other goes
// to the handler that was there before.
int passOverVanishedWindows(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow)
        return 0;
    return g_previousXErrorHandler ? g_previousXErrorHandler(display, error) : 0;
}

// After SDL's X11 driver has set its own handler, which ours goes on to.
void guardXErrors()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return;
    XErrorHandler previous = XSetErrorHandler(passOverVanishedWindows);
    if (previous != passOverVanishedWindows)
        g_previousXErrorHandler = previous;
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
    if (flags & SDL_INIT_VIDEO)
        guardXErrors();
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
