#pragma once

#include "platform/IAudioBuffer.h"

#include <memory>

namespace tolvane {

// The one mixing device of the process. Output is 16-bit stereo at the
// device's own rate; every buffer is resampled and summed into it.
class IAudioDevice {
public:
    virtual ~IAudioDevice() = default;
    // Opens the output when it is not open yet; true on failure.
    virtual bool open() = 0;
    // A zeroed, stopped ring of the given size in the given format; true on
    // failure (a format the device refuses, no room).
    virtual bool createBuffer(const AudioFormat& format, uint32_t bytes, std::shared_ptr<IAudioBuffer>& out) = 0;
    // Output frames per second, 0 while closed.
    virtual int getSampleRate() const = 0;

    // The device players use: SDL's default output unless a test put
    // another in place (nullptr restores it).
    static IAudioDevice& current();
    static void setCurrent(IAudioDevice* device);
};

} // namespace tolvane
