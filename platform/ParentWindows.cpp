/*
 * Holds the window provider in use and, while none is set, answers with a default that has no
 * client areas and asks SDL about the first display.
 */
#include "platform/ParentWindows.h"

#include <SDL.h>

namespace tolvane {

namespace {

class CNoParentWindows : public IParentWindows {
public:
    bool getClientRect(void*, int& x, int& y, int& width, int& height) override
    {
        x = y = width = height = 0;
        return true;
    }
    bool isMinimized(void*) override { return false; }
    void restore(void*) override {}
    void getDesktopSize(int& width, int& height) override
    {
        SDL_DisplayMode mode;
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            width = mode.w;
            height = mode.h;
        } else {
            width = height = 0;
        }
    }
    float getDesktopScale() override
    {
        float vertical = 0;
        // 144 vertical DPI gives 1.5; without video or a usable reading the scale stays 1.
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayDPI(0, nullptr, nullptr, &vertical) == 0 && vertical > 0)
            return vertical / 96.0f;
        return 1.0f;
    }
};

CNoParentWindows fallback;
IParentWindows* active = nullptr;

} // namespace

IParentWindows& IParentWindows::current()
{
    return active ? *active : fallback;
}

void IParentWindows::setCurrent(IParentWindows* windows)
{
    // Only the pointer is kept and nothing is deleted here, so the object must outlive its use as
    // the current one.
    active = windows;
}

} // namespace tolvane
