#pragma once

#include "foundation/TRect.h"
#include "graphics/IFullWindowMovie.h"
#include "platform/WindowMessages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CMovieDecoder;
class CWindow;

// The full-window movie player over the game window, on the platform's
// FFmpeg decoder. The picture is fitted into the window keeping its aspect,
// black around it; the sound goes through our audio device.
class CVideo : public IFullWindowMovie {
public:
    // The message the decoder's events arrive with.
    static constexpr uint32_t WM_GRAPHNOTIFY = 0x401;
    // Receives the player's log lines (UTF-8) with their level; the core
    // hands one in, as this folder cannot reach its log.
    using LogHandler = std::function<void(int level, const std::string& text)>;

    explicit CVideo(CWindow* window);
    CVideo(const CVideo&) = delete;
    CVideo& operator=(const CVideo&) = delete;
    ~CVideo() override;

    // path in UTF-8 relative to the executable's folder ('\' as '/'), volume
    // 0..1000; true on failure.
    virtual bool play(const std::string& path, int volume, int mode);
    // Safe to call at any time.
    virtual void stop();
    void setLogHandler(LogHandler handler) { m_log = std::move(handler); }
    // A movie is open; the core leaves its video status when this is false.
    virtual bool isPlaying() const;
    bool isMovieOpen() const override { return isPlaying(); }
    // Also tells the window when the movie has ended.
    bool updateMoviePicture(ISurface& target, TRect<int>& place) override;
    // Fits the picture into the window's client area.
    virtual void updateVideoPosition();
    // The window-message listener: true lets the message go on.
    bool onWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                         intptr_t& result);
    // Once a frame while open: tells the window when the movie has ended.
    void poll();
    // The newest picture (BGRA rows) at window resolution and where it goes;
    // true when a picture is there.
    bool getPicture(std::vector<uint8_t>& bgra, int& width, int& height, TRect<int>& place);
    TRect<int> getPictureRect() const { return m_place; }

    // The picture rectangle of a native size in a client area: full width
    // or full height, centred.
    static TRect<int> fitPicture(int clientWidth, int clientHeight, int nativeWidth, int nativeHeight);
    // Hundredths of a decibel for a volume of 0..1000.
    static int volumeToHundredths(int volume);
    // The movie's file for a path of the scenario: inside the folder by
    // every route, links included; "" when it is not.
    static std::string resolveMoviePath(const std::string& folder, const std::string& path);

protected:
    // Logs an end by an error, once a movie.
    void reportEnd();

    CWindow* m_window;
    LogHandler m_log;
    std::string m_path;
    bool m_endReported = false;
    std::unique_ptr<CMovieDecoder> m_decoder;
    TRect<int> m_place;
    bool m_endPosted = false;
    uint64_t m_sequence = 0;
    std::vector<uint8_t> m_picture;
};

} // namespace tolvane
