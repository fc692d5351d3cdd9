#pragma once

#include "media/ISound.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane {

// Ogg Vorbis through vorbisfile, decoded to signed 16-bit little-endian
// interleaved samples. The stream is read through our own callbacks, from
// the file or from a copy in memory; a file whose stem ends in "_a" chains
// its "_b" partner.
class CVorbis : public ISound {
public:
    static std::shared_ptr<CVorbis> create();

    CVorbis();
    ~CVorbis() override;
    CVorbis(const CVorbis&) = delete;
    CVorbis& operator=(const CVorbis&) = delete;

    bool open(std::shared_ptr<CFile> file) override;
    void loadToMemory() override;
    int read(void* buffer, int bytes) override;
    void rewind() override;
    int getSampleRate() const override { return m_sampleRate; }
    int getBitsPerSample() const override { return 16; }
    int getChannels() const override { return m_channels; }
    int getLength() const override { return m_totalBytes; }
    int getLoopLength() const override { return m_loop ? m_loop->getLength() : 0; }

private:
    static size_t readCallback(void* out, size_t size, size_t count, void* self);
    static int seekCallback(void* self, ogg_int64_t offset, int whence);
    static int closeCallback(void* self);
    static long tellCallback(void* self);

    bool openDecoder();
    void clearDecoder();

    ov_callbacks m_callbacks;
    std::shared_ptr<CFile> m_file;
    std::shared_ptr<std::vector<uint8_t>> m_memory;
    int m_memoryPosition = 0;
    int m_memorySize = 0;
    int m_sampleRate = 0;
    uint16_t m_channels = 0;
    int m_totalBytes = 0;
    OggVorbis_File m_decoder;
    bool m_decoderOpen = false;
    std::shared_ptr<CVorbis> m_loop;
    bool m_switched = false;
};

} // namespace tolvane
