/*
 * Plays a ring of PCM bytes into a stereo float sum, resampling by linear interpolation. The main
 * thread fills the ring between lock and unlock and leaves its wishes (play, seek, gains) in
 * atomics, which the audio thread picks up at its next mixInto. That call advances a 32.32
 * fixed-point frame position: mixFrames handles the wrap and the end, and hands the stretches
 * between to mixRun. Afterwards mixInto publishes the byte counts, the stamp and the cursor, and
 * passSegments counts the segments that were played again without a rewrite. A buffer must be
 * attached to the mixer first, and its destructor takes it out again.
 */
#include "platform/CAudioBuffer.h"

#include "platform/CAudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {

namespace {

// 2 to the power of -32: turns the low half of a position into the fraction between two frames,
// 0x80000000 into 0.5.
constexpr float FRACTION = 1.0f / 4294967296.0f;

// Brings both sample sizes to the 16-bit range, so the gains mean the same for each. 8-bit sound
// is unsigned around 128: byte 0 gives -32768 and byte 255 gives 32512.
template <int Bits, int Channels>
inline float sampleAt(const uint8_t* data, uint32_t frame, int channel)
{
    if constexpr (Bits == 16) {
        int16_t s;
        std::memcpy(&s, data + (size_t(frame) * Channels + size_t(channel)) * 2, 2);
        return float(s);
    } else {
        return float((int(data[size_t(frame) * Channels + size_t(channel)]) - 128) * 256);
    }
}

} // namespace

// Sizes are cut to whole frames, and each later member is computed from m_size, so the order of
// declaration matters. With 4-byte frames, 103 bytes give m_size 100, 25 frames, segments of 7
// bytes and 15 of them, the last holding 2 bytes. Rounding the segment length up keeps the count
// within SEGMENTS.
CAudioBuffer::CAudioBuffer(std::shared_ptr<CAudioMixer> mixer, const AudioFormat& format, uint32_t bytes)
    : m_mixer(std::move(mixer)), m_format(format), m_size(bytes / uint32_t(format.frameBytes()) *
                                                         uint32_t(format.frameBytes())),
      m_frames(bytes / uint32_t(format.frameBytes())),
      m_segmentBytes(std::max<uint32_t>(1, (m_size + SEGMENTS - 1) / SEGMENTS)),
      m_segmentCount(int((m_size + m_segmentBytes - 1) / m_segmentBytes)),
      // Silence: sample 0, which is the byte 128 for 8-bit sound.
      m_data(m_size, format.bitsPerSample == 8 ? 0x80 : 0)
{
}

CAudioBuffer::~CAudioBuffer()
{
    // The mixer was given a raw pointer to this buffer, so it must be withdrawn before the members
    // go.
    if (m_attached)
        m_mixer->remove(this);
}

bool CAudioBuffer::attach()
{
    if (m_attached)
        return false;
    // add follows the same convention as attach: true means that there was no room.
    m_attached = !m_mixer->add(this);
    return !m_attached;
}

// Holds nothing: it only works out where the bytes lie, and the mixer plays on meanwhile. A range
// past the end wraps: with m_size 100, offset 80 and 40 bytes give 20 at the end and 20 at the
// start.
AudioResult CAudioBuffer::lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                               uint32_t* secondBytes)
{
    if (!first || !firstBytes || offset >= m_size || bytes == 0 || bytes > m_size)
        return AudioResult::failed;
    const uint32_t head = std::min(bytes, m_size - offset);
    *first = m_data.data() + offset;
    *firstBytes = head;
    if (second)
        *second = head < bytes ? m_data.data() : nullptr;
    if (secondBytes)
        *secondBytes = bytes - head;
    // A range that wraps cannot be described without the second pair. The first pair has been
    // filled in by then, so callers must check the result.
    if (head < bytes && (!second || !secondBytes))
        return AudioResult::failed;
    return AudioResult::ok;
}

AudioResult CAudioBuffer::unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes)
{
    const uint8_t* base = m_data.data();
    const auto* p = static_cast<const uint8_t*>(first);
    // The tests run in this order so that p - base is known to lie inside the ring before it is
    // subtracted from m_size. The second part can only begin at the start of the ring.
    if (!p || p < base || p >= base + m_size || firstBytes > m_size - uint32_t(p - base) ||
        (secondBytes && (second != base || secondBytes > m_size)))
        return AudioResult::failed;
    markWritten(uint32_t(p - base), firstBytes);
    if (secondBytes)
        markWritten(0, secondBytes);
    // Pairs with the acquire load in mixInto: a mix that sees this count also sees the bytes
    // written before it.
    m_writes.fetch_add(1, std::memory_order_release);
    return AudioResult::ok;
}

void CAudioBuffer::markWritten(uint32_t offset, uint32_t bytes)
{
    // Zero bytes would make the subtraction below wrap around at offset 0.
    if (bytes == 0)
        return;
    // A segment counts as rewritten even when only partly touched: with 7-byte segments, 4 bytes
    // at offset 5 mark segments 0 and 1.
    const uint32_t last = (offset + bytes - 1) / m_segmentBytes;
    for (uint32_t s = offset / m_segmentBytes; s <= last && s < uint32_t(m_segmentCount); ++s)
        m_segmentWrites[s].fetch_add(1, std::memory_order_release);
}

AudioResult CAudioBuffer::play(bool loop)
{
    // Stored before m_playing, whose release makes the loop flag visible to a mix that sees the
    // buffer playing. The position is left alone, so playing resumes where it stopped.
    m_loop.store(loop);
    m_playing.store(true, std::memory_order_release);
    return AudioResult::ok;
}

AudioResult CAudioBuffer::stop()
{
    m_playing.store(false);
    return AudioResult::ok;
}

AudioResult CAudioBuffer::getStatus(bool& playing)
{
    playing = m_playing.load();
    return AudioResult::ok;
}

AudioResult CAudioBuffer::getCurrentPosition(uint32_t& playCursor)
{
    // A seek not yet taken wins over m_cursor, which a running mix may still overwrite with the
    // old position.
    const int64_t seek = m_seek.load();
    playCursor = seek >= 0 ? uint32_t(seek) : m_cursor.load();
    return AudioResult::ok;
}

AudioResult CAudioBuffer::setCurrentPosition(uint32_t offset)
{
    // Offset 0 is accepted even for an empty buffer.
    if (offset >= m_size && offset != 0)
        return AudioResult::failed;
    // Rounds down to a frame, offset 10 to 8 with 4-byte frames, so that a seek cannot split a
    // sample or swap the channels.
    offset -= offset % uint32_t(m_format.frameBytes());
    m_seek.store(offset);
    m_cursor.store(offset);
    return AudioResult::ok;
}

float CAudioBuffer::gainOf(int hundredths)
{
    if (hundredths <= -10000)
        return 0.0f;
    // 2000 is 20 decibels in hundredths, a factor of ten in amplitude: -2000 gives 0.1.
    return float(std::pow(10.0, double(hundredths) / 2000.0));
}

AudioResult CAudioBuffer::setVolume(int volume)
{
    if (volume < -10000 || volume > 0)
        return AudioResult::failed;
    m_volume = volume;
    updateGains();
    return AudioResult::ok;
}

AudioResult CAudioBuffer::setPan(int pan)
{
    if (pan < -10000 || pan > 10000)
        return AudioResult::failed;
    m_pan = pan;
    updateGains();
    return AudioResult::ok;
}

// Pan only weakens the opposite side: at volume 0, a pan of 2000 leaves the right at 1 and takes
// the left to 0.1.
void CAudioBuffer::updateGains()
{
    const float gain = gainOf(m_volume);
    m_gainL.store(m_pan > 0 ? gain * gainOf(-m_pan) : gain);
    m_gainR.store(m_pan < 0 ? gain * gainOf(m_pan) : gain);
}

// Walks the segments that the mixer has now fully played, several if the step was long. A segment
// whose write count has not moved since its last pass is an underrun; a loop filled only once
// therefore adds one for each segment from its second pass on.
void CAudioBuffer::passSegments(uint64_t bytes)
{
    m_segmentFill += bytes;
    for (;;) {
        // The last segment takes what remains, which may be shorter than the others.
        const uint64_t length = m_segment == m_segmentCount - 1
                                    ? m_size - uint64_t(m_segmentBytes) * uint64_t(m_segmentCount - 1)
                                    : m_segmentBytes;
        if (m_segmentFill < length)
            break;
        m_segmentFill -= length;
        const uint32_t writes = m_segmentWrites[size_t(m_segment)].load(std::memory_order_acquire);
        if (writes == m_segmentSeen[size_t(m_segment)])
            m_underruns.fetch_add(1, std::memory_order_relaxed);
        m_segmentSeen[size_t(m_segment)] = writes;
        m_segment = (m_segment + 1) % m_segmentCount;
    }
}

namespace {

typedef int16_t Short4 __attribute__((vector_size(8)));
typedef float Float4 __attribute__((vector_size(16)));
typedef float Float2 __attribute__((vector_size(8)));

// Four 16-bit samples to floats; SSE2 widens them without leaving the
// vector registers, which the compiler does not do by itself.
inline Float4 widen4(const uint8_t* bytes)
{
#if defined(__SSE2__)
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    // Doubling each sample into both halves of a 32-bit lane and shifting right arithmetically
    // extends its sign: FFFE becomes FFFEFFFE, then -2.
    const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
    return Float4(_mm_cvtepi32_ps(wide));
#else
    Short4 pair;
    std::memcpy(&pair, bytes, 8);
    return __builtin_convertvector(pair, Float4);
#endif
}

// 16-bit stereo, the common case: a frame and the next converted at once.
template <bool Ramp>
inline void mixRunStereo16(const uint8_t* __restrict data, float* __restrict sum, int frames, uint64_t& position,
                           uint64_t step, float& gainL, float& gainR, float rampL, float rampR)
{
    uint64_t p = position;
    Float2 gain = {gainL, gainR};
    const Float2 ramp = {rampL, rampR};
    for (int n = 0; n < frames; ++n) {
        const uint32_t i = uint32_t(p >> 32);
        const float f = float(uint32_t(p)) * FRACTION;
        // Reads 8 bytes, frames i and i + 1, so the caller must ensure that the next frame exists.
        const Float4 both = widen4(data + size_t(i) * 4);
        const Float2 a = __builtin_shufflevector(both, both, 0, 1);
        const Float2 b = __builtin_shufflevector(both, both, 2, 3);
        Float2 out;
        std::memcpy(&out, sum + 2 * n, 8);
        out += (a + (b - a) * f) * gain;
        std::memcpy(sum + 2 * n, &out, 8);
        if constexpr (Ramp)
            gain += ramp;
        p += step;
    }
    // Position and gains go back to the caller, so that a glide carries on into the next run.
    position = p;
    gainL = gain[0];
    gainR = gain[1];
}

typedef int16_t Short2 __attribute__((vector_size(4)));

template <bool Ramp>
inline void mixRunMono16(const uint8_t* __restrict data, float* __restrict sum, int frames, uint64_t& position,
                         uint64_t step, float& gainL, float& gainR, float rampL, float rampR)
{
    uint64_t p = position;
    Float2 gain = {gainL, gainR};
    const Float2 ramp = {rampL, rampR};
    for (int n = 0; n < frames; ++n) {
        const uint32_t i = uint32_t(p >> 32);
        const float f = float(uint32_t(p)) * FRACTION;
        Short2 pair;
        // Loads sample i and the one after it; their blend goes to both sides, each with its own
        // gain.
        std::memcpy(&pair, data + size_t(i) * 2, 4);
        const Float2 both = __builtin_convertvector(pair, Float2);
        const float v = both[0] + (both[1] - both[0]) * f;
        Float2 out;
        std::memcpy(&out, sum + 2 * n, 8);
        out += Float2{v, v} * gain;
        std::memcpy(sum + 2 * n, &out, 8);
        if constexpr (Ramp)
            gain += ramp;
        p += step;
    }
    position = p;
    gainL = gain[0];
    gainR = gain[1];
}

// Frames whose next frame lies inside the ring: no wrap to look for.
template <int Bits, int Channels, bool Ramp>
inline void mixRun(const uint8_t* __restrict data, float* __restrict sum, int frames, uint64_t& position, uint64_t step, float& gainL,
                   float& gainR, float rampL, float rampR)
{
    if constexpr (Bits == 16 && Channels == 2) {
        mixRunStereo16<Ramp>(data, sum, frames, position, step, gainL, gainR, rampL, rampR);
        return;
    }
    if constexpr (Bits == 16 && Channels == 1) {
        mixRunMono16<Ramp>(data, sum, frames, position, step, gainL, gainR, rampL, rampR);
        return;
    }
    // Only 8-bit sound gets here; both 16-bit layouts have returned above.
    uint64_t p = position;
    float gl = gainL, gr = gainR;
    for (int n = 0; n < frames; ++n) {
        const uint32_t i = uint32_t(p >> 32);
        const float f = float(uint32_t(p)) * FRACTION;
        const float l0 = sampleAt<Bits, Channels>(data, i, 0);
        const float left = l0 + (sampleAt<Bits, Channels>(data, i + 1, 0) - l0) * f;
        float right = left;
        if constexpr (Channels == 2) {
            const float r0 = sampleAt<Bits, Channels>(data, i, 1);
            right = r0 + (sampleAt<Bits, Channels>(data, i + 1, 1) - r0) * f;
        }
        sum[2 * n] += left * gl;
        sum[2 * n + 1] += right * gr;
        if constexpr (Ramp) {
            gl += rampL;
            gr += rampR;
        }
        p += step;
    }
    position = p;
    gainL = gl;
    gainR = gr;
}

} // namespace

// Returns the output frames produced, fewer than asked only when a buffer that does not loop runs
// out. It needs at least one frame in the ring and a step above 0, by which it divides.
template <int Bits, int Channels>
int CAudioBuffer::mixFrames(float* sum, int frames, uint64_t step, float gainL, float gainR, float rampL,
                            float rampR, bool loop)
{
    const uint8_t* data = m_data.data();
    const uint32_t count = m_frames;
    const uint64_t end = uint64_t(count) << 32;
    const uint64_t lastFrame = uint64_t(count - 1) << 32;
    const bool ramp = rampL != 0.0f || rampR != 0.0f;
    uint64_t position = m_position;
    int n = 0;
    while (n < frames) {
        if (position >= end) {
            if (!loop) {
                m_position = end;
                return n;
            }
            // A remainder rather than one subtraction, as a step may be longer than the whole
            // ring.
            position %= end;
        }
        if (position < lastFrame) {
            // Rounds up to the number of steps that begin before the last frame: from frame 7 with
            // last frame 10 and step 2 it is 2, for positions 7 and 9. It is at least 1, so the
            // loop moves on.
            const uint64_t safe = (lastFrame - position + step - 1) / step;
            const int run = int(std::min<uint64_t>(safe, uint64_t(frames - n)));
            if (ramp)
                mixRun<Bits, Channels, true>(data, sum + 2 * n, run, position, step, gainL, gainR, rampL, rampR);
            else
                mixRun<Bits, Channels, false>(data, sum + 2 * n, run, position, step, gainL, gainR, rampL, rampR);
            n += run;
            continue;
        }
        // The last frame leads into the first when looping, else into itself.
        const uint32_t i = uint32_t(position >> 32);
        const uint32_t j = loop ? 0 : i;
        const float f = float(uint32_t(position)) * FRACTION;
        const float l0 = sampleAt<Bits, Channels>(data, i, 0);
        const float left = l0 + (sampleAt<Bits, Channels>(data, j, 0) - l0) * f;
        float right = left;
        if constexpr (Channels == 2) {
            const float r0 = sampleAt<Bits, Channels>(data, i, 1);
            right = r0 + (sampleAt<Bits, Channels>(data, j, 1) - r0) * f;
        }
        sum[2 * n] += left * gainL;
        sum[2 * n + 1] += right * gainR;
        gainL += rampL;
        gainR += rampR;
        ++n;
        position += step;
    }
    // A looping position is stored inside the ring; otherwise it stops exactly at end, which
    // mixInto takes as finished.
    if (position >= end)
        position = loop ? position % end : end;
    m_position = position;
    return n;
}

// The writing half of a sequence lock. The count goes odd, the fence keeps the new values from
// appearing ahead of it, and the last release store makes it even again. It relies on there being
// a single writer, the mixer.
void CAudioBuffer::stampMix(uint64_t before, uint64_t after, uint64_t mix, int64_t startedAt)
{
    const uint32_t sequence = m_stampSequence.load(std::memory_order_relaxed);
    m_stampSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    // A later block of the same mix keeps the mix's first count.
    if (m_stampMix != mix)
        m_stampBefore.store(before, std::memory_order_relaxed);
    m_stampMix = mix;
    m_stampAfter.store(after, std::memory_order_relaxed);
    m_stampAt.store(startedAt, std::memory_order_relaxed);
    m_stampSequence.store(sequence + 2, std::memory_order_release);
}

AudioMixStamp CAudioBuffer::getLastMix() const
{
    for (;;) {
        const uint32_t sequence = m_stampSequence.load(std::memory_order_acquire);
        AudioMixStamp stamp{m_stampBefore.load(std::memory_order_relaxed), m_stampAfter.load(std::memory_order_relaxed),
                            m_stampAt.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        // An odd or changed count means that the three values may come from different mixes, so
        // they are read again.
        if ((sequence & 1) == 0 && m_stampSequence.load(std::memory_order_relaxed) == sequence)
            return stamp;
        // The mixer is writing it: a few stores.
        std::this_thread::yield();
    }
}

// The audio thread's entry for one block. frames must be above 0, since the gain ramps divide by
// it.
void CAudioBuffer::mixInto(float* sum, int frames, int outputRate, uint64_t mix, int64_t startedAt)
{
    if (!m_playing.load(std::memory_order_acquire) || m_frames == 0 || outputRate <= 0) {
        // Makes the next start take its gains at once instead of gliding from old ones.
        m_mixing = false;
        return;
    }
    // The value is not needed; the acquire makes the bytes of earlier unlocks visible.
    m_writes.load(std::memory_order_acquire);
    const uint32_t frameBytes = uint32_t(m_format.frameBytes());
    // Exchanging for -1 takes each seek once. The segment tracking moves along: with 7-byte
    // segments, byte 16 is segment 2 with 2 bytes already passed.
    const int64_t seek = m_seek.exchange(-1);
    if (seek >= 0) {
        m_position = uint64_t(uint32_t(seek) / frameBytes) << 32;
        m_segment = int(uint32_t(seek) / m_segmentBytes);
        m_segmentFill = uint32_t(seek) - uint32_t(m_segment) * m_segmentBytes;
    }
    const float targetL = m_gainL.load(std::memory_order_relaxed);
    const float targetR = m_gainR.load(std::memory_order_relaxed);
    if (!m_mixing) {
        // A start takes its gains at once; changes while playing glide
        // over the block so that they do not click.
        m_curL = targetL;
        m_curR = targetR;
        m_mixing = true;
    }
    const float rampL = (targetL - m_curL) / float(frames);
    const float rampR = (targetR - m_curR) / float(frames);
    const bool loop = m_loop.load(std::memory_order_relaxed);
    // Source frames per output frame: 22050 Hz into 44100 Hz gives 0x80000000, half a frame.
    const uint64_t step = (uint64_t(uint32_t(m_format.sampleRate)) << 32) / uint64_t(outputRate);
    const uint64_t before = m_position >> 32;
    const uint64_t startPosition = m_position;
    int produced;
    if (m_format.bitsPerSample == 16)
        produced = m_format.channels == 2 ? mixFrames<16, 2>(sum, frames, step, m_curL, m_curR, rampL, rampR, loop)
                                          : mixFrames<16, 1>(sum, frames, step, m_curL, m_curR, rampL, rampR, loop);
    else
        produced = m_format.channels == 2 ? mixFrames<8, 2>(sum, frames, step, m_curL, m_curR, rampL, rampR, loop)
                                          : mixFrames<8, 1>(sum, frames, step, m_curL, m_curR, rampL, rampR, loop);
    // Set to the target itself, so that rounding in the added ramps does not build up.
    m_curL = targetL;
    m_curR = targetR;
    // Frames passed: the total advance, whole passes of the ring included.
    const uint64_t advanced = (startPosition + step * uint64_t(produced)) >> 32;
    const uint64_t passed = std::min<uint64_t>(advanced, loop ? advanced : m_frames) - before;
    const uint64_t bytes = passed * frameBytes;
    const uint64_t mixedBefore = m_bytesMixed.fetch_add(bytes, std::memory_order_relaxed);
    stampMix(mixedBefore, mixedBefore + bytes, mix, startedAt);
    passSegments(bytes);
    if (!loop && m_position >= (uint64_t(m_frames) << 32)) {
        // A buffer played once ends at its last frame and waits at the start.
        m_position = 0;
        m_cursor.store(0);
        m_segment = 0;
        m_segmentFill = 0;
        m_mixing = false;
        // Cleared last, so that whoever sees the buffer stopped by this also finds the cursor back
        // at 0.
        m_playing.store(false);
        return;
    }
    m_cursor.store(uint32_t(m_position >> 32) * frameBytes);
}

} // namespace tolvane
