#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

class CWindow;

// The full-window movie player over the game window. Playing needs the
// platform's movie backend, which does not exist yet: every play fails and
// no movie is ever open.
class CVideo {
public:
    explicit CVideo(CWindow* window);
    CVideo(const CVideo&) = delete;
    CVideo& operator=(const CVideo&) = delete;
    virtual ~CVideo();

    // path in UTF-8, volume 0..1000; true on failure.
    virtual bool play(const std::string& path, int volume, int mode);
    // Safe to call at any time.
    virtual void stop();
    // A movie is open; the core leaves its video status when this is false.
    virtual bool isPlaying() const { return false; }
    virtual void updateVideoPosition();

protected:
    CWindow* m_window;
};

} // namespace tolvane
