#pragma once

#include "platform/IAudioBuffer.h"

#include <cstdint>

namespace tolvane {

// The movie clock that follows a streaming sound buffer, in ms of its sound.
// The device mixes a period at a time, and some drivers mix in bursts; a
// clock read from the bytes mixed alone jumps a period at a time and runs a
// period ahead of what is heard. So it runs on the monotonic clock from where
// the last mix began (what had been heard then), but never past what that
// mix gave the device nor what was written (a stalled device or the end of
// the sound holds it there), and it never goes back. A buffer that keeps no
// mix times gives the bytes mixed alone.
class CMovieSoundClock {
public:
    explicit CMovieSoundClock(int bytesPerSecond);

    // now: steady-clock microseconds, as the stamp's; written: bytes put in the buffer so far.
    double read(const AudioMixStamp& mix, uint64_t written, int64_t now);
    // The last reading, 0 before the first.
    double last() const { return m_last; }
    // What bytes of the buffer last, in ms: the clock stands there once all of them are heard.
    double msOf(uint64_t bytes) const { return double(bytes) * m_msPerByte; }

private:
    double m_msPerByte;
    double m_last = 0.0;
};

} // namespace tolvane
