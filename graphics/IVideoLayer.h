#pragma once

#include <functional>
#include <memory>

namespace tolvane {

class CFile;
class ISurface;

// A movie source that plays into the image of an engine layer. Declared here
// because the engine layer refreshes and queries it; the sources themselves
// (Theora, motion images) live with sound and video.
class IVideoLayer {
public:
    virtual ~IVideoLayer() = default;
    // True on failure.
    virtual bool open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop) = 0;
    // Once per drawn frame.
    virtual void update() = 0;
    virtual bool isPlaying() = 0;
    virtual void setDelayMargin(int ms) = 0;
    // Called when the movie ends; an empty function removes it.
    virtual void setFinishCallback(std::function<void()> callback) = 0;
};

} // namespace tolvane
