#include "media/CWave.h"

#include "foundation/CFile.h"
#include "media/LoopPartName.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tolvane {

namespace {

bool readBytes(CFile& file, void* out, size_t n)
{
    return file.read(out, n) != n;
}

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Walks chunk headers from position until the id; sizes are unsigned and
// the walk only moves forward, so no header is read twice. Gives the size
// and leaves the file just past the header.
bool findChunk(CFile& file, int64_t& position, int64_t fileSize, const char* id, uint32_t& size)
{
    for (;;) {
        uint8_t header[8];
        if (position + 8 > fileSize || file.seek(position, 0) != 0 || readBytes(file, header, 8))
            return true;
        size = le32(header + 4);
        position += 8;
        if (std::memcmp(header, id, 4) == 0)
            return false;
        position += int64_t(size);
    }
}

} // namespace

std::shared_ptr<CWave> CWave::create()
{
    return std::make_shared<CWave>();
}

bool CWave::open(std::shared_ptr<CFile> file)
{
    m_opened = false;
    m_switched = false;
    m_loop.reset();
    if (!file || file->seek(0, 0) != 0)
        return true;
    const int64_t fileSize = file->getSize();
    uint8_t riff[12];
    if (fileSize < 12 || readBytes(*file, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return true;

    int64_t position = 12;
    uint32_t size = 0;
    if (findChunk(*file, position, fileSize, "fmt ", size) || size < 16)
        return true;
    const int64_t formatEnd = position + int64_t(size);
    uint8_t fmt[16];
    if (readBytes(*file, fmt, 16))
        return true;
    const uint16_t tag = le16(fmt);
    const uint16_t channels = le16(fmt + 2);
    const uint32_t rate = le32(fmt + 4);
    const uint32_t bytesPerSecond = le32(fmt + 8);
    const uint16_t align = le16(fmt + 12);
    const uint16_t bits = le16(fmt + 14);
    // Rate 0 would pass the byte-rate check and divide by zero later.
    if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0)
        return true;
    const uint32_t frame = uint32_t(channels) * (bits / 8u);
    if (uint64_t(bytesPerSecond) != uint64_t(frame) * rate || align != frame)
        return true;

    position = formatEnd;
    if (findChunk(*file, position, fileSize, "data", size))
        return true;
    // A recorder that never came back to write the size leaves 0xFFFFFFFF:
    // the data is what the file holds, in whole frames.
    uint64_t length = std::min<uint64_t>(size, uint64_t(fileSize - position));
    length = std::min<uint64_t>(length, uint64_t(std::numeric_limits<int>::max()));
    length -= length % frame;

    m_file = std::move(file);
    m_sampleRate = rate;
    m_bitsPerSample = bits;
    m_channels = channels;
    m_dataLength = uint32_t(length);
    m_dataStart = position;
    m_position = 0;
    m_opened = true;

    const std::string partner = loopPartName(m_file->getFileName());
    if (!partner.empty()) {
        auto loopFile = m_file->clone(false);
        if (loopFile && !loopFile->open(partner)) {
            auto loop = create();
            if (!loop->open(loopFile))
                m_loop = std::move(loop);
        }
    }
    return false;
}

int CWave::read(void* buffer, int bytes)
{
    if (m_switched)
        return m_loop->read(buffer, bytes);
    if (!m_opened || bytes <= 0)
        return 0;
    const uint32_t want = std::min(m_dataLength - m_position, uint32_t(bytes));
    size_t got = want ? m_file->read(buffer, want) : 0;
    if (got < want) {
        // The file ended early after all: so does the sound.
        m_dataLength = m_position + uint32_t(got);
    }
    m_position += uint32_t(got);
    int total = int(got);
    if (m_position >= m_dataLength && m_loop) {
        m_switched = true;
        total += m_loop->read(static_cast<uint8_t*>(buffer) + total, bytes - total);
    }
    return total;
}

void CWave::rewind()
{
    if (m_switched) {
        m_loop->rewind();
        return;
    }
    if (!m_opened)
        return;
    m_file->seek(m_dataStart, 0);
    m_position = 0;
}

} // namespace tolvane
