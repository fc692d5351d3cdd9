/*
 * Plays a movie of JPEG frames by indexing the whole file at open and then decoding whichever
 * frame the clock asks for. open records where each frame lies and sizes the shared buffers for
 * the largest one; update turns elapsed time into a frame number and showFrame reads and decodes
 * it. A non-zero m_interval is the sign that the movie is playing, and it implies a non-empty
 * index.
 */
#include "media/CMja.h"

#include "foundation/CFile.h"
#include "graphics/CJpg.h"
#include "media/FrameCount.h"
#include "platform/IClock.h"

#include <algorithm>

namespace tolvane {

namespace {

// Assembles the value from little-endian bytes whatever the host's byte order: 2C 01 00 00 reads
// as 300. Fewer than four bytes left counts as failure, which also ends the index loop in open.
bool readU32(CFile& file, uint32_t* value)
{
    uint8_t b[4];
    if (file.read(b, 4) != 4)
        return false;
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

} // namespace

std::shared_ptr<CMja> CMja::create()
{
    return std::make_shared<CMja>();
}

CMja::CMja() : m_jpg(CJpg::create())
{
}

CMja::~CMja() = default;

bool CMja::open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop)
{
    m_target = std::move(target);
    m_file = std::move(file);
    m_loop = loop;
    // Everything from an earlier movie is cleared before the first check, so an open that fails
    // leaves the object not playing.
    m_startTime = 0;
    m_interval = 0.0f;
    m_index.clear();
    m_colour.clear();
    m_alpha.clear();
    if (!m_file || m_file->seek(0, 0) != 0)
        return true;
    uint8_t head[4];
    if (m_file->read(head, 4) != 4 || head[0] != 'M' || head[1] != 'J' || head[2] != 'A')
        return true;
    m_flags = head[3];
    uint32_t rate = 0;
    if (!readU32(*m_file, &rate))
        return true;
    // Milliseconds per frame: a rate of 25 gives 40.
    const float interval = 1000.0f / float(rate);

    // Sizes are claims: an entry reaching past the end of the file ends the
    // index, so the buffers are sized only from frames that are there.
    const int64_t fileSize = m_file->getSize();
    const bool withAlpha = (m_flags & 1) != 0;
    uint32_t largestColour = 0, largestAlpha = 0;
    // The first frame follows four bytes of magic and flags and four of rate.
    int64_t position = 8;
    uint32_t colourSize = 0;
    while (readU32(*m_file, &colourSize)) {
        const int64_t offset = position + 4;
        // Computed in 64 bits so that a huge claimed size cannot wrap around. A colour size of 100
        // at position 8 gives offset 12 and end 112; an alpha size of 50 stored there moves the
        // end to 112 + 4 + 50 = 166.
        int64_t end = offset + int64_t(colourSize);
        uint32_t alphaSize = 0;
        if (fileSize >= 0 && end > fileSize)
            break;
        if (withAlpha) {
            if (m_file->seek(end, 0) != 0 || !readU32(*m_file, &alphaSize))
                break;
            end += 4 + int64_t(alphaSize);
            if (fileSize >= 0 && end > fileSize)
                break;
        }
        // The index stores offsets in 32 bits, so a frame starting beyond that range ends the
        // index.
        if (offset > int64_t(UINT32_MAX) || m_file->seek(end, 0) != 0)
            break;
        m_index.push_back({uint32_t(offset), colourSize, alphaSize});
        largestColour = std::max(largestColour, colourSize);
        largestAlpha = std::max(largestAlpha, alphaSize);
        position = end;
    }
    if (m_index.empty())
        return true;
    m_colour.resize(largestColour);
    if (largestAlpha > 0)
        m_alpha.resize(largestAlpha);
    // Set only once the index and buffers are ready, because it makes isPlaying true.
    m_interval = interval;
    showFrame(0);
    return false;
}

void CMja::showFrame(size_t n)
{
    if (n >= m_index.size() || !m_file)
        return;
    const Entry& e = m_index[n];
    if (m_file->seek(e.offset, 0) != 0 || m_file->read(m_colour.data(), e.colourSize) != e.colourSize)
        return;
    const uint8_t* alpha = nullptr;
    if (m_flags & 1) {
        // Steps over the alpha size, relative to the end of the colour data; the index already
        // holds its value.
        if (m_file->seek(4, 1) != 0)
            return;
        if (e.alphaSize > 0) {
            if (m_file->read(m_alpha.data(), e.alphaSize) != e.alphaSize)
                return;
            alpha = m_alpha.data();
        }
    }
    // A picture the decoder refuses is skipped; the next update tries again.
    m_jpg->decode(m_target, m_colour.data(), e.colourSize, alpha, alpha ? e.alphaSize : 0);
}

void CMja::update()
{
    if (m_interval == 0.0f)
        return;
    IClock& clock = IClock::current();
    // A start time of 0 means the clock has not been started. The first update only records the
    // time, so playback counts from there and not from open, which already showed frame 0.
    if (m_startTime == 0) {
        m_startTime = clock.now();
        return;
    }
    const uint32_t now = clock.now();
    uint32_t n = frameAt(uint32_t(std::max<int32_t>(0, clockDiff(now, m_startTime))), m_interval);
    // Cannot wrap below zero, since a non-zero interval means there is at least one frame.
    const uint32_t last = uint32_t(m_index.size() - 1);
    if (n >= last) {
        n = last;
        if (m_loop) {
            // The last frame is still shown in this update; later ones count from frame 0 again.
            m_startTime = now;
        } else {
            // Cleared before the handler runs, so the handler sees isPlaying as false.
            m_interval = 0.0f;
            // The handler may drop this movie: keep it alive through the call.
            std::function<void()> finish = m_finish;
            // The last frame is drawn before the handler is called, because no member may be
            // touched after it.
            showFrame(n);
            if (finish)
                finish();
            return;
        }
    }
    showFrame(n);
}

} // namespace tolvane
