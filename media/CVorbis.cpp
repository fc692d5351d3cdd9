/*
 * Decodes Ogg Vorbis to 16-bit samples, with callbacks that let vorbisfile read either m_file or
 * the copy in m_memory. open sets up the decoder and looks for a partner file; read drains this
 * part and then passes over to m_loop. From then until the next open, m_switched sends read and
 * rewind to the partner alone, so the first part is an intro and the second can repeat.
 */
#include "media/CVorbis.h"

#include "foundation/CFile.h"
#include "media/LoopPartName.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tolvane {

std::shared_ptr<CVorbis> CVorbis::create()
{
    return std::make_shared<CVorbis>();
}

CVorbis::CVorbis()
{
    m_callbacks.read_func = &CVorbis::readCallback;
    m_callbacks.seek_func = &CVorbis::seekCallback;
    m_callbacks.close_func = &CVorbis::closeCallback;
    m_callbacks.tell_func = &CVorbis::tellCallback;
    std::memset(&m_decoder, 0, sizeof m_decoder);
}

CVorbis::~CVorbis()
{
    clearDecoder();
}

size_t CVorbis::readCallback(void* out, size_t size, size_t count, void* self)
{
    auto* v = static_cast<CVorbis*>(self);
    if (size == 0 || count == 0)
        return 0;
    const size_t want = size * count;
    if (v->m_memory) {
        // Seeking past the end is allowed, so the position may lie beyond the data; that reads as
        // the end.
        if (v->m_memoryPosition >= v->m_memorySize || v->m_memoryPosition < 0)
            return 0;
        const size_t n = std::min(want, size_t(v->m_memorySize - v->m_memoryPosition));
        std::memcpy(out, v->m_memory->data() + v->m_memoryPosition, n);
        v->m_memoryPosition += int(n);
        // Counts whole items, as fread does.
        return n / size;
    }
    if (!v->m_file)
        return 0;
    return v->m_file->read(out, want) / size;
}

int CVorbis::seekCallback(void* self, ogg_int64_t offset, int whence)
{
    auto* v = static_cast<CVorbis*>(self);
    if (v->m_memory) {
        // whence follows fseek: 0 from the start, 1 from the current position, otherwise from the
        // end. The sum is made in 64 bits and checked before it is narrowed to int.
        int64_t base = whence == 0 ? 0 : whence == 1 ? v->m_memoryPosition : v->m_memorySize;
        const int64_t to = base + offset;
        if (to < 0 || to > std::numeric_limits<int>::max())
            return -1;
        v->m_memoryPosition = int(to);
        return 0;
    }
    if (!v->m_file)
        return -1;
    return v->m_file->seek(offset, whence);
}

int CVorbis::closeCallback(void*)
{
    // The file stays ours.
    return 0;
}

long CVorbis::tellCallback(void* self)
{
    auto* v = static_cast<CVorbis*>(self);
    if (v->m_memory)
        return v->m_memoryPosition;
    return v->m_file ? long(v->m_file->tell()) : -1;
}

void CVorbis::clearDecoder()
{
    // ov_clear runs only on a decoder that opened; vorbisfile cleans up after a failed open by
    // itself.
    if (m_decoderOpen) {
        ov_clear(&m_decoder);
        m_decoderOpen = false;
    }
}

bool CVorbis::openDecoder()
{
    clearDecoder();
    // Passing this as the data source is what brings it back as self in the callbacks. Reading
    // starts at the source's current position, so that must be the start of the stream.
    if (ov_open_callbacks(this, &m_decoder, nullptr, 0, m_callbacks) < 0)
        return true;
    m_decoderOpen = true;
    return false;
}

bool CVorbis::open(std::shared_ptr<CFile> file)
{
    clearDecoder();
    m_memory.reset();
    m_memoryPosition = m_memorySize = 0;
    m_loop.reset();
    m_switched = false;
    m_file = std::move(file);
    if (!m_file || openDecoder()) {
        m_file.reset();
        return true;
    }
    const vorbis_info* info = ov_info(&m_decoder, -1);
    const ogg_int64_t samples = ov_pcm_total(&m_decoder, -1);
    // ov_pcm_total is negative when the length can't be determined, as with a source that can't
    // seek; such a file is refused.
    if (!info || info->channels < 1 || info->rate < 1 || samples < 0) {
        clearDecoder();
        m_file.reset();
        return true;
    }
    m_sampleRate = int(std::min<long>(info->rate, std::numeric_limits<int>::max()));
    m_channels = uint16_t(std::min(info->channels, 65535));
    // Ten seconds of 44100 Hz stereo are 2 * 441000 * 2 = 1764000 bytes. Computed in 64 bits, then
    // capped at the largest int.
    const uint64_t bytes = uint64_t(m_channels) * uint64_t(samples) * 2;
    m_totalBytes = int(std::min<uint64_t>(bytes, uint64_t(std::numeric_limits<int>::max())));

    const std::string partner = loopPartName(m_file->getFileName());
    if (!partner.empty()) {
        auto loopFile = m_file->clone(false);
        // A partner that is missing or does not decode is no error: the sound opens without a loop
        // part.
        if (loopFile && !loopFile->open(partner)) {
            auto loop = create();
            if (!loop->open(loopFile))
                m_loop = std::move(loop);
        }
    }
    return false;
}

int CVorbis::read(void* buffer, int bytes)
{
    if (m_switched)
        return m_loop->read(buffer, bytes);
    if (!m_decoderOpen || (!m_file && !m_memory))
        return -1;
    if (bytes <= 0)
        return 0;
    auto* out = static_cast<char*>(buffer);
    int total = 0;
    // ov_read may return far less than asked for, so it is called until the buffer is full or the
    // part ends.
    while (total < bytes) {
        int section = 0;
        const long got = ov_read(&m_decoder, out + total, bytes - total, 0, 2, 1, &section);
        if (got == OV_HOLE)
            continue; // a gap in the data: go on after it
        if (got <= 0)
            break;    // the end, or damage that ends this part
        total += int(got);
    }
    // A short count means this part is over. The partner fills the rest of the same buffer, so the
    // join has no gap: with 4096 bytes wanted and 1000 left, it supplies 3096.
    if (total < bytes && m_loop) {
        m_switched = true;
        const int rest = m_loop->read(out + total, bytes - total);
        if (rest > 0)
            total += rest;
    }
    return total;
}

void CVorbis::rewind()
{
    if (m_switched) {
        m_loop->rewind();
        return;
    }
    // The source goes back to its start before openDecoder, which reads the headers again from
    // there.
    if (m_memory)
        m_memoryPosition = 0;
    else if (m_file)
        m_file->seek(0, 0);
    else
        return;
    // With both sources dropped, later reads return -1.
    if (openDecoder()) {
        m_file.reset();
        m_memory.reset();
    }
}

void CVorbis::loadToMemory()
{
    if (!m_file)
        return;
    const int64_t size = m_file->getSize();
    if (size < 0 || size > std::numeric_limits<int>::max())
        return;
    auto block = std::make_shared<std::vector<uint8_t>>(size_t(size));
    // The block must be filled completely before the decoder and file are given up.
    if (m_file->seek(0, 0) != 0 || m_file->read(block->data(), block->size()) != block->size())
        return;
    // The decoder reads through m_file, so it is cleared before the file is closed.
    clearDecoder();
    m_file->close();
    m_file.reset();
    m_memory = std::move(block);
    m_memorySize = int(size);
    m_memoryPosition = 0;
    rewind();
    if (m_loop)
        m_loop->loadToMemory();
}

} // namespace tolvane
