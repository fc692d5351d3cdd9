#pragma once

#include <memory>

namespace tolvane {

class CFile;

// A decoded PCM stream with one read position.
class ISound {
public:
    virtual ~ISound() = default;
    // True on failure.
    virtual bool open(std::shared_ptr<CFile> file) = 0;
    virtual void loadToMemory() = 0;
    // Bytes written (0 at the end), -1 when not open, -2 when nothing is
    // available now.
    virtual int read(void* buffer, int bytes) = 0;
    virtual void rewind() = 0;
    virtual int getSampleRate() const = 0;
    virtual int getBitsPerSample() const = 0;
    virtual int getChannels() const = 0;
    // PCM bytes of this file, and of its chained loop part (0 without one).
    virtual int getLength() const = 0;
    virtual int getLoopLength() const = 0;
};

} // namespace tolvane
