/*
 * Helpers for tests that feed known sound data: they find and read fixture files, drain an ISound
 * into a string, and supply CountingSound, whose bytes follow from their position alone. A test
 * can therefore check mixed output against byteAt() without keeping a copy of the input.
 * CountingSound holds one read position, which read() moves forward and rewind() sets back to 0.
 */
#pragma once

#include "foundation/CFile.h"
#include "media/ISound.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tolvane::testing_sound {

inline std::string fixturePath(const std::string& name)
{
    return std::string(TOLVANE_SOUND_FIXTURES) + "/" + name;
}

inline std::string readFixture(const std::string& name)
{
    std::ifstream in(fixturePath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the sound to its end in pieces of the given size.
inline std::string readAll(ISound& sound, int piece = 4096, size_t limit = 64u << 20)
{
    std::string pcm;
    std::vector<char> buffer(static_cast<size_t>(piece));
    for (;;) {
        const int n = sound.read(buffer.data(), piece);
        if (n <= 0)
            break;
        pcm.append(buffer.data(), size_t(n));
        // Stops a sound that never ends. The test comes after the append, so the result can exceed
        // limit by up to one piece.
        if (pcm.size() > limit)
            break;
    }
    return pcm;
}

// A sound of known bytes: 8- or 16-bit frames counting up, so that a lost,
// doubled or shifted byte shows.
class CountingSound : public ISound {
public:
    CountingSound(int rate, int bits, int channels, int length, int loopLength = 0)
        : m_rate(rate), m_bits(bits), m_channels(channels), m_length(length), m_loopLength(loopLength)
    {
    }
    bool open(std::shared_ptr<CFile>) override { return false; }
    void loadToMemory() override {}
    int read(void* buffer, int bytes) override
    {
        ++reads;
        // A scripted failure leaves the position alone, so reading resumes at the same byte once
        // failWith is 0 again.
        if (failWith != 0)
            return failWith;
        auto* out = static_cast<uint8_t*>(buffer);
        int n = 0;
        while (n < bytes && m_position < m_length) {
            out[n++] = byteAt(m_position++);
        }
        return n;
    }
    void rewind() override
    {
        ++rewinds;
        m_position = 0;
    }
    // Values run from 1 to 251 and then start over, so position 251 gives 1 again and a 0 byte
    // never comes from the sound.
    static uint8_t byteAt(int position) { return uint8_t(1 + position % 251); }
    int getSampleRate() const override { return m_rate; }
    int getBitsPerSample() const override { return m_bits; }
    int getChannels() const override { return m_channels; }
    int getLength() const override { return m_length; }
    int getLoopLength() const override { return m_loopLength; }

    int reads = 0;
    int rewinds = 0;
    int failWith = 0;

private:
    int m_rate, m_bits, m_channels, m_length, m_loopLength;
    int m_position = 0;
};

} // namespace tolvane::testing_sound
