#pragma once

#include "media/ISound.h"

#include <cstdint>
#include <memory>

namespace tolvane {

// RIFF WAVE files of plain 8- or 16-bit PCM, mono or stereo, read straight
// from the file; a file whose stem ends in "_a" chains its "_b" partner.
class CWave : public ISound {
public:
    static std::shared_ptr<CWave> create();

    bool open(std::shared_ptr<CFile> file) override;
    void loadToMemory() override {}
    int read(void* buffer, int bytes) override;
    void rewind() override;
    int getSampleRate() const override { return int(m_sampleRate); }
    int getBitsPerSample() const override { return m_bitsPerSample; }
    int getChannels() const override { return m_channels; }
    int getLength() const override { return int(m_dataLength); }
    int getLoopLength() const override { return m_loop ? m_loop->getLength() : 0; }

private:
    std::shared_ptr<CFile> m_file;
    bool m_opened = false;
    uint32_t m_sampleRate = 0;
    uint16_t m_bitsPerSample = 0;
    uint16_t m_channels = 0;
    uint32_t m_dataLength = 0;
    int64_t m_dataStart = 0;
    uint32_t m_position = 0;
    std::shared_ptr<CWave> m_loop;
    bool m_switched = false;
};

} // namespace tolvane
