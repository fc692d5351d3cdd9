/*
 * Mixes the registered buffers block by block: mix cuts a request into pieces of at most
 * BLOCK_FRAMES, and mixBlock lets the buffers in the slots add themselves to a float sum, then
 * clips and rounds it to 16 bits. add and remove change slots by compare-and-swap, so they can run
 * beside a mix. m_inMix and m_mixes tell remove when a running mix has ended.
 */
#include "platform/CAudioMixer.h"

#include "platform/CAudioBuffer.h"

#include <algorithm>
#include <thread>

namespace tolvane {

CAudioMixer::CAudioMixer(int outputRate) : m_rate(outputRate), m_sum(size_t(BLOCK_FRAMES) * 2)
{
}

bool CAudioMixer::add(CAudioBuffer* buffer)
{
    for (int i = 0; i < MAX_VOICES; ++i) {
        CAudioBuffer* expected = nullptr;
        if (m_slots[size_t(i)].compare_exchange_strong(expected, buffer)) {
            int used = m_used.load();
            // m_used is a high-water mark that only grows: taking slot 4 raises it to 5. A failed
            // exchange reloads used, so a larger value stored meanwhile ends the loop.
            while (used < i + 1 && !m_used.compare_exchange_weak(used, i + 1)) {
            }
            return false;
        }
    }
    return true;
}

void CAudioMixer::remove(CAudioBuffer* buffer)
{
    for (auto& slot : m_slots) {
        CAudioBuffer* expected = buffer;
        if (slot.compare_exchange_strong(expected, nullptr))
            break;
    }
    // A mix that began before the slot was cleared may still read the
    // buffer: wait for it to end (a mix never waits on us).
    if (m_inMix.load()) {
        // The count catches a mix that ends and is followed by another between two looks at
        // m_inMix; the later one finds the slot already empty.
        const uint64_t seen = m_mixes.load();
        while (m_inMix.load() && m_mixes.load() == seen)
            std::this_thread::yield();
    }
}

void CAudioMixer::mix(int16_t* out, int frames)
{
    m_inMix.store(1);
    const uint64_t mix = m_mixes.load() + 1;
    const int64_t startedAt = AudioMixStamp::now();
    while (frames > 0) {
        const int n = std::min(frames, BLOCK_FRAMES);
        mixBlock(out, n, mix, startedAt);
        out += size_t(n) * 2;
        frames -= n;
    }
    m_mixes.fetch_add(1);
    m_inMix.store(0);
}

void CAudioMixer::mixBlock(int16_t* out, int frames, uint64_t mix, int64_t startedAt)
{
    float* sum = m_sum.data();
    std::fill(sum, sum + size_t(frames) * 2, 0.0f);
    const int rate = m_rate.load(std::memory_order_relaxed);
    const int used = m_used.load();
    for (int i = 0; i < used; ++i) {
        if (CAudioBuffer* buffer = m_slots[size_t(i)].load())
            buffer->mixInto(sum, frames, rate, mix, startedAt);
    }
    for (int i = 0; i < frames * 2; ++i) {
        const float v = std::clamp(sum[i], -32768.0f, 32767.0f);
        // The cast drops the fraction, so half is added away from zero: 2.6 becomes 3 and -2.6
        // becomes -3.
        out[i] = int16_t(v < 0.0f ? v - 0.5f : v + 0.5f);
    }
}

} // namespace tolvane
