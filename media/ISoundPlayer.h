#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tolvane {

class ISound;

// Plays one sound. Volume 0..1000, pan -1000..1000; play states 0 stopped,
// 1 playing once, 2 playing in a loop.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // bufferMs -1: one buffer for the whole sound; below 1: halves of two
    // seconds; otherwise halves of that length. True on failure.
    virtual bool open(std::shared_ptr<ISound> sound, int bufferMs) = 0;
    virtual void close() = 0;
    // Once per frame: notices the end of play, restarts loops, refills.
    virtual void update() = 0;
    // True on failure; while playing nothing changes.
    virtual bool play(bool loop) = 0;
    // Stops and rewinds without the finish callback.
    virtual void stop() = 0;
    virtual int getPlayState() const = 0;
    // Engine time of the last start of play, 0 after stop.
    virtual uint32_t getStartTime() const = 0;
    virtual int getVolume() const = 0;
    virtual int getPan() const = 0;
    virtual std::function<void()> getFinishCallback() const = 0;
    virtual void setVolume(int volume) = 0;
    virtual void setPan(int pan) = 0;
    // Called once when a sound played once comes to its end by itself.
    virtual void setFinishCallback(std::function<void()> callback) = 0;
    virtual void clearFinishCallback() = 0;
};

} // namespace tolvane
