#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tolvane {

class CAudioBuffer;

// Sums every playing buffer into 16-bit stereo at the output rate. mix runs
// on the audio thread; it allocates nothing and takes no lock. Buffers join
// and leave from the main thread through slots; leaving waits for a mix
// that may still read the buffer.
class CAudioMixer {
public:
    static constexpr int MAX_VOICES = 256;
    static constexpr int BLOCK_FRAMES = 1024;

    explicit CAudioMixer(int outputRate);
    CAudioMixer(const CAudioMixer&) = delete;
    CAudioMixer& operator=(const CAudioMixer&) = delete;

    // Only while no mix runs (device closed, or before it opens).
    void setOutputRate(int rate) { m_rate.store(rate); }
    int getOutputRate() const { return m_rate.load(); }

    // True when every slot is taken.
    bool add(CAudioBuffer* buffer);
    void remove(CAudioBuffer* buffer);

    // frames of interleaved stereo; the buffers note when the mix began.
    void mix(int16_t* out, int frames);
    // Calls of mix that have ended.
    uint64_t getMixCount() const { return m_mixes.load(); }

private:
    void mixBlock(int16_t* out, int frames, uint64_t mix, int64_t startedAt);

    std::array<std::atomic<CAudioBuffer*>, MAX_VOICES> m_slots{};
    std::atomic<int> m_used{0};
    std::atomic<int> m_inMix{0};
    std::atomic<uint64_t> m_mixes{0};
    std::atomic<int> m_rate;
    std::vector<float> m_sum;
};

} // namespace tolvane
