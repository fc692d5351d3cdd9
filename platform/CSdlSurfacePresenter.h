#pragma once

#include "platform/IFramePresenter.h"

#include <string>
#include <vector>

namespace tolvane {

// Presents frames into an SDL window through its window surface; a window
// made for OpenGL serves once no context draws into it. The window is
// either someone else's (the SDL_Window passed as a plain pointer, never
// destroyed here) or one this presenter makes with createWindow.
class CSdlSurfacePresenter : public IFramePresenter {
public:
    CSdlSurfacePresenter() = default;
    explicit CSdlSurfacePresenter(void* sdlWindow) : m_window(sdlWindow) {}
    CSdlSurfacePresenter(const CSdlSurfacePresenter&) = delete;
    CSdlSurfacePresenter& operator=(const CSdlSurfacePresenter&) = delete;
    ~CSdlSurfacePresenter() override;

    // Makes a window of its own with the given drawable size (video must be
    // started), made for OpenGL when asked; true on failure.
    bool createWindow(const std::string& title, int width, int height, bool shown, bool openGl = false);
    void* getWindow() const { return m_window; }

    bool getClientSize(int& width, int& height) override;
    bool present(const uint8_t* pixels, int width, int height, int pitch, const PresentArea* source,
                 const PresentArea* destination) override;

    // What the window surface holds now, as 0xAARRGGBB values with alpha
    // 255; true on failure.
    bool readBack(std::vector<uint32_t>& pixels, int& width, int& height);
    std::string lastError() const { return m_error; }

private:
    void* m_window = nullptr;
    bool m_ownWindow = false;
    std::string m_error;
};

} // namespace tolvane
