#pragma once

#include "platform/IAudioBuffer.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace tolvane {

class CAudioMixer;

// A ring of PCM bytes in the mixer. The main thread writes the bytes, the
// state and the gains; the mixer reads them and owns the fields below
// "mixer's own", which nothing else touches while the buffer is in a slot.
class CAudioBuffer : public IAudioBuffer {
public:
    // Stretches whose rewrites are tracked for the underrun count.
    static constexpr int SEGMENTS = 16;

    CAudioBuffer(std::shared_ptr<CAudioMixer> mixer, const AudioFormat& format, uint32_t bytes);
    ~CAudioBuffer() override;
    CAudioBuffer(const CAudioBuffer&) = delete;
    CAudioBuffer& operator=(const CAudioBuffer&) = delete;

    // Joins the mixer; true when it has no room.
    bool attach();

    AudioResult lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                     uint32_t* secondBytes) override;
    AudioResult unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) override;
    AudioResult restore() override { return AudioResult::ok; }
    AudioResult play(bool loop) override;
    AudioResult stop() override;
    AudioResult getStatus(bool& playing) override;
    AudioResult getCurrentPosition(uint32_t& playCursor) override;
    AudioResult setCurrentPosition(uint32_t offset) override;
    AudioResult setVolume(int volume) override;
    AudioResult setPan(int pan) override;
    int getVolume() const override { return m_volume; }
    int getPan() const override { return m_pan; }
    uint32_t getSize() const override { return m_size; }
    const AudioFormat& getFormat() const override { return m_format; }
    uint64_t getBytesMixed() const override { return m_bytesMixed.load(); }
    uint64_t getUnderruns() const override { return m_underruns.load(); }
    AudioMixStamp getLastMix() const override;

    // On the audio thread: adds this buffer's next frames, resampled to
    // outputRate, into sum (interleaved stereo floats). mix numbers the
    // device's mix and startedAt is when it began (steady-clock
    // microseconds); a mix of several blocks passes the same to each.
    void mixInto(float* sum, int frames, int outputRate, uint64_t mix, int64_t startedAt);

    // Linear gain of hundredths of a decibel; 0 at -10000 and below.
    static float gainOf(int hundredths);

private:
    template <int Bits, int Channels>
    int mixFrames(float* sum, int frames, uint64_t step, float gainL, float gainR, float rampL, float rampR,
                  bool loop);
    void markWritten(uint32_t offset, uint32_t bytes);
    void passSegments(uint64_t bytes);
    void updateGains();
    void stampMix(uint64_t before, uint64_t after, uint64_t mix, int64_t startedAt);

    std::shared_ptr<CAudioMixer> m_mixer;
    const AudioFormat m_format;
    const uint32_t m_size;
    const uint32_t m_frames;
    const uint32_t m_segmentBytes;
    const int m_segmentCount;
    std::vector<uint8_t> m_data;
    bool m_attached = false;
    int m_volume = 0;
    int m_pan = 0;

    // Shared with the mixer.
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_loop{false};
    std::atomic<int64_t> m_seek{-1};
    std::atomic<uint32_t> m_cursor{0};
    std::atomic<float> m_gainL{1.0f};
    std::atomic<float> m_gainR{1.0f};
    std::atomic<uint64_t> m_bytesMixed{0};
    std::atomic<uint64_t> m_underruns{0};
    std::atomic<uint32_t> m_writes{0};
    std::array<std::atomic<uint32_t>, SEGMENTS> m_segmentWrites{};
    // The last mix, behind a sequence count that is odd while it changes.
    std::atomic<uint32_t> m_stampSequence{0};
    std::atomic<uint64_t> m_stampBefore{0};
    std::atomic<uint64_t> m_stampAfter{0};
    std::atomic<int64_t> m_stampAt{0};

    // The mixer's own.
    uint64_t m_position = 0; // frames, 32.32 fixed point
    float m_curL = 1.0f;
    float m_curR = 1.0f;
    bool m_mixing = false;
    int m_segment = 0;
    uint64_t m_segmentFill = 0;
    std::array<uint32_t, SEGMENTS> m_segmentSeen{};
    uint64_t m_stampMix = 0;
};

} // namespace tolvane
