/*
 * Shows frames through an SDL window's own surface, without a renderer. present wraps the caller's
 * pixels in a temporary surface, blits it into the window surface and then updates the screen;
 * readBack copies that same window surface out. Methods return true on failure, and createWindow
 * and present keep SDL's message in m_error when an SDL call fails.
 */
#include "platform/CSdlSurfacePresenter.h"

#include "platform/PresentAreas.h"

#include <SDL.h>

namespace tolvane {

namespace {

SDL_Window* sdl(void* window)
{
    return static_cast<SDL_Window*>(window);
}

} // namespace

CSdlSurfacePresenter::~CSdlSurfacePresenter()
{
    if (m_ownWindow && m_window)
        SDL_DestroyWindow(sdl(m_window));
}

bool CSdlSurfacePresenter::createWindow(const std::string& title, int width, int height, bool shown, bool openGl)
{
    // Only a window made here is destroyed; one that is not owned is merely let go.
    if (m_ownWindow && m_window)
        SDL_DestroyWindow(sdl(m_window));
    // Cleared before the new window is made, so a failed creation leaves no pointer to the
    // destroyed one.
    m_window = nullptr;
    m_ownWindow = false;
    uint32_t flags = shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    flags |= SDL_WINDOW_BORDERLESS;
    if (openGl)
        flags |= SDL_WINDOW_OPENGL;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), 0, 0, width, height, flags);
    if (!window) {
        m_error = SDL_GetError();
        return true;
    }
    m_window = window;
    m_ownWindow = true;
    return false;
}

bool CSdlSurfacePresenter::getClientSize(int& width, int& height)
{
    width = 0;
    height = 0;
    if (!m_window)
        return true;
    SDL_GetWindowSize(sdl(m_window), &width, &height);
    // A minimized window can report an empty size, so it is restored and asked once more. If the
    // size is still empty, the call returns true.
    if ((width < 1 || height < 1) && (SDL_GetWindowFlags(sdl(m_window)) & SDL_WINDOW_MINIMIZED)) {
        SDL_RestoreWindow(sdl(m_window));
        SDL_GetWindowSize(sdl(m_window), &width, &height);
    }
    return width < 1 || height < 1;
}

bool CSdlSurfacePresenter::present(const uint8_t* pixels, int width, int height, int pitch,
                                   const PresentArea* source, const PresentArea* destination)
{
    if (!m_window || !pixels)
        return true;
    // Fetched at each call and never stored, because SDL invalidates the window surface when the
    // window is resized.
    SDL_Surface* target = SDL_GetWindowSurface(sdl(m_window));
    if (!target) {
        m_error = SDL_GetError();
        return true;
    }
    PresentArea src, dst;
    if (limitPresentAreas(width, height, target->w, target->h, source, destination, src, dst))
        return true;
    // The frame's fourth byte is ignored, as the format without alpha says.
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), width, height, 32, pitch,
                                                            SDL_PIXELFORMAT_RGB888);
    if (!frame) {
        m_error = SDL_GetError();
        return true;
    }
    // Without blending the frame's pixels replace what the target held.
    SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    SDL_Rect s{src.x, src.y, src.width, src.height};
    SDL_Rect d{dst.x, dst.y, dst.width, dst.height};
    int failed;
    // Equal sizes need only a plain copy. SDL_SoftStretchLinear smooths but needs both surfaces in
    // one format, so a target in another format goes through SDL_BlitScaled, which converts as it
    // scales.
    if (s.w == d.w && s.h == d.h)
        failed = SDL_BlitSurface(frame, &s, target, &d);
    else if (target->format->format == frame->format->format)
        failed = SDL_SoftStretchLinear(frame, &s, target, &d);
    else
        failed = SDL_BlitScaled(frame, &s, target, &d);
    // Frees the wrapper alone: the pixels stay the caller's and had to last until here.
    SDL_FreeSurface(frame);
    // The blit changes only memory; this step brings it to the screen, and is skipped when the
    // blit failed.
    if (failed == 0)
        failed = SDL_UpdateWindowSurface(sdl(m_window));
    if (failed != 0) {
        m_error = SDL_GetError();
        return true;
    }
    return false;
}

bool CSdlSurfacePresenter::readBack(std::vector<uint32_t>& pixels, int& width, int& height)
{
    pixels.clear();
    width = height = 0;
    if (!m_window)
        return true;
    SDL_Surface* target = SDL_GetWindowSurface(sdl(m_window));
    if (!target)
        return true;
    // Converting a copy gives 32-bit pixels whatever format the window uses, and leaves the window
    // surface untouched.
    SDL_Surface* copy = SDL_ConvertSurfaceFormat(target, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!copy)
        return true;
    width = copy->w;
    height = copy->h;
    pixels.resize(static_cast<size_t>(width) * height);
    SDL_LockSurface(copy);
    for (int y = 0; y < height; ++y) {
        // Rows are found by pitch, since a surface may pad them, while the output is packed
        // without gaps.
        const uint32_t* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(copy->pixels) + static_cast<size_t>(y) * copy->pitch);
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = row[x] | 0xFF000000u;
    }
    SDL_UnlockSurface(copy);
    SDL_FreeSurface(copy);
    return false;
}

} // namespace tolvane
