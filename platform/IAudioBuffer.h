#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace tolvane {

// What an audio call gives back. A lost buffer keeps its memory but not its
// bytes: the owner restores it and writes again. SDL never loses one.
enum class AudioResult { ok, lost, failed };

// The PCM layout of a buffer: 8-bit unsigned or 16-bit signed little-endian
// samples, interleaved.
struct AudioFormat {
    int bitsPerSample = 16;
    int channels = 2;
    int sampleRate = 44100;

    int frameBytes() const { return channels * (bitsPerSample / 8); }
    // 8 or 16 bits, 1 or 2 channels, 100..200000 Hz.
    bool isValid() const
    {
        return (bitsPerSample == 8 || bitsPerSample == 16) && (channels == 1 || channels == 2) &&
               sampleRate >= 100 && sampleRate <= 200000;
    }
};

// The device's last mix of a buffer: the bytes of it mixed before and after
// that mix (all passes counted), and when the mix began, in microseconds of
// std::chrono::steady_clock (0: no mix yet, or a buffer that keeps no times).
struct AudioMixStamp {
    uint64_t bytesBefore = 0;
    uint64_t bytesAfter = 0;
    int64_t startedAt = 0;

    // Now on the clock startedAt counts, never 0: the mixer stamps with it
    // and a reader measures the time since with it.
    static int64_t now()
    {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(since).count());
    }
};

// One ring of PCM bytes that the device mixes. The owner writes only the part
// the play cursor has left, between lock and unlock; the mixer reads the rest
// at the same time.
class IAudioBuffer {
public:
    virtual ~IAudioBuffer() = default;
    // The ring bytes from offset on; a range past the end wraps into second.
    virtual AudioResult lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                             uint32_t* secondBytes) = 0;
    virtual AudioResult unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) = 0;
    virtual AudioResult restore() = 0;
    // Once, a buffer stops by itself at its end; looping, it runs round.
    virtual AudioResult play(bool loop) = 0;
    virtual AudioResult stop() = 0;
    virtual AudioResult getStatus(bool& playing) = 0;
    // The byte offset of the next frame to be mixed.
    virtual AudioResult getCurrentPosition(uint32_t& playCursor) = 0;
    virtual AudioResult setCurrentPosition(uint32_t offset) = 0;
    // Hundredths of a decibel: 0 full, -10000 silent.
    virtual AudioResult setVolume(int volume) = 0;
    // Hundredths of a decibel: above 0 lowers the left side, below 0 the right.
    virtual AudioResult setPan(int pan) = 0;
    virtual int getVolume() const = 0;
    virtual int getPan() const = 0;

    virtual uint32_t getSize() const = 0;
    virtual const AudioFormat& getFormat() const = 0;
    // Bytes of this buffer mixed so far, all passes counted.
    virtual uint64_t getBytesMixed() const = 0;
    // The last mix, read whole; a buffer that keeps no times gives its bytes only.
    virtual AudioMixStamp getLastMix() const
    {
        const uint64_t bytes = getBytesMixed();
        return {bytes, bytes, 0};
    }
    // Stretches of the ring mixed again without a write since they were last
    // mixed: for a streaming buffer, the owner fell behind.
    virtual uint64_t getUnderruns() const = 0;
};

} // namespace tolvane
