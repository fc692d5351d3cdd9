/*
 * Streams an ISound through a device buffer and keeps the data ahead of the play cursor. open
 * makes the buffer, play fills its first half (or the whole sound) and starts the device, and
 * after that each update may hand one half to refill. open, play and lockRegion return true for
 * failure. A failed device call ends in close, which drops buffer and sound, so m_buffer can be
 * null after any of these calls. m_playState is 0 when stopped, 1 for a single run and 2 for a
 * loop.
 */
#include "media/CSoundPlayer.h"

#include "platform/IAudioDevice.h"
#include "platform/IClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvane {

namespace {

// Keeps the device busy for the whole run once a sound has opened.
std::shared_ptr<CSoundPlayer>& silentPlayer()
{
    static std::shared_ptr<CSoundPlayer> player;
    return player;
}

} // namespace

// Fills the whole request, so a looping player meets no end here and does not depend on rewind.
int CSoundPlayer::CSilence::read(void* buffer, int bytes)
{
    if (bytes <= 0)
        return 0;
    std::memset(buffer, 0, size_t(bytes));
    return bytes;
}

CSoundPlayer::CSoundPlayer(WindowHandle window) : m_window(window)
{
}

CSoundPlayer::~CSoundPlayer() = default;

std::shared_ptr<CSoundPlayer> CSoundPlayer::getSilentPlayer()
{
    return silentPlayer();
}

// Takes volume as a linear ratio: 2000 * log10(volume / 1000), rounded to the nearest whole
// number. 500 gives -602 and 1 gives -6000; 0 has its own case because its logarithm is not
// finite.
int CSoundPlayer::toAttenuation(int volume)
{
    if (volume >= 1000)
        return 0;
    if (volume <= 0)
        return -10000;
    return int(std::floor(2000.0 * std::log10(double(volume) / 1000.0) + 0.5));
}

// Applies the volume curve to the distance from the nearer end and keeps the sign of the pan: -500
// gives -602, 500 gives 602. The ends are handled first, since they would take the logarithm of 0.
int CSoundPlayer::toPan(int pan)
{
    if (pan >= 1000)
        return 10000;
    if (pan <= -1000)
        return -10000;
    if (pan < 0)
        return int(std::floor(2000.0 * std::log10(double(pan + 1000) / 1000.0) + 0.5));
    if (pan == 0)
        return 0;
    return int(std::floor(-2000.0 * std::log10(double(1000 - pan) / 1000.0) + 0.5));
}

bool CSoundPlayer::open(std::shared_ptr<ISound> sound, int bufferMs)
{
    // Stored before it is opened, so the nested open finds it and does not recurse. If that open
    // fails the player stays stored, and later opens do not try again.
    if (!silentPlayer()) {
        auto silent = std::make_shared<CSoundPlayer>(m_window);
        silentPlayer() = silent;
        if (!silent->open(std::make_shared<CSilence>(), 1))
            silent->play(true);
    }
    close();
    if (!sound)
        return true;
    IAudioDevice& device = IAudioDevice::current();
    if (device.open())
        return true;

    AudioFormat format;
    format.channels = sound->getChannels();
    format.sampleRate = sound->getSampleRate();
    format.bitsPerSample = sound->getBitsPerSample();
    if (!format.isValid())
        return true;
    const uint64_t bytesPerSecond = uint64_t(format.frameBytes()) * uint64_t(format.sampleRate);
    // In 64 bits and in whole frames: a half that ends inside a frame asks
    // the decoder for a part of one, which it refuses.
    uint64_t half = bufferMs < 1 ? bytesPerSecond * 2 : bytesPerSecond * uint64_t(bufferMs) / 1000;
    // At 44.1 kHz, 16 bits, stereo, 5 ms is 882 bytes, cut to 880 or 220 frames of 4 bytes.
    half -= half % uint64_t(format.frameBytes());
    if (half == 0)
        half = uint64_t(format.frameBytes());
    uint64_t size = 2 * half;
    // Exactly -1 asks for the whole sound in one buffer; other values below 1 stream with two
    // seconds per half.
    const bool whole = bufferMs == -1;
    if (whole)
        size = uint64_t(std::max(0, sound->getLength())) + uint64_t(std::max(0, sound->getLoopLength()));
    if (size == 0 || size > 0x0FFFFFFFu)
        return true;
    std::shared_ptr<IAudioBuffer> buffer;
    if (device.createBuffer(format, uint32_t(size), buffer) || !buffer)
        return true;
    // Members are set once nothing more can fail, so a failed open leaves the player closed.
    m_buffer = std::move(buffer);
    m_format = format;
    m_halfSize = uint32_t(half);
    m_wholeSound = whole;
    m_sound = std::move(sound);
    return false;
}

void CSoundPlayer::close()
{
    m_buffer.reset();
    m_sound.reset();
    m_format = AudioFormat{};
    m_halfSize = 0;
    m_playState = 0;
    m_startTime = 0;
    m_wholeSound = false;
    m_nextHalf = false;
    m_lastPlayCursor = 0;
    m_endCountdown = 0;
}

// Needs a live buffer. No second region is accepted, so a lock that returns fewer bytes than asked
// counts as a failure.
bool CSoundPlayer::lockRegion(uint32_t offset, uint32_t bytes, uint8_t*& data)
{
    void* first = nullptr;
    uint32_t firstBytes = 0;
    AudioResult r = m_buffer->lock(offset, bytes, &first, &firstBytes, nullptr, nullptr);
    if (r == AudioResult::lost) {
        if (m_buffer->restore() != AudioResult::ok) {
            close();
            return true;
        }
        r = m_buffer->lock(offset, bytes, &first, &firstBytes, nullptr, nullptr);
    }
    if (r != AudioResult::ok || !first || firstBytes < bytes) {
        close();
        return true;
    }
    data = static_cast<uint8_t*>(first);
    return false;
}

// 8-bit samples are unsigned with their middle at 0x80; wider ones are signed around 0.
void CSoundPlayer::fillSilence(uint8_t* data, uint32_t bytes) const
{
    std::memset(data, m_format.bitsPerSample == 8 ? 0x80 : 0, bytes);
}

bool CSoundPlayer::play(bool loop)
{
    if (!m_buffer)
        return true;
    if (m_playState != 0)
        return false;
    const uint32_t fill = m_wholeSound ? m_buffer->getSize() : m_halfSize;
    uint8_t* data = nullptr;
    if (lockRegion(0, fill, data))
        return true;
    m_sound->rewind();
    int got = m_sound->read(data, int(fill));
    if (got <= 0) {
        close();
        return true;
    }
    // A looped sound shorter than the region is repeated: with 1000 bytes to fill and a sound of
    // 300, the reads end at 300, 600, 900 and 1000. A single run is padded with silence instead,
    // and its countdown starts here because the last samples are already in the buffer.
    m_endCountdown = 0;
    uint32_t done = uint32_t(got);
    while (done < fill) {
        if (!loop) {
            fillSilence(data + done, fill - done);
            m_endCountdown = 2;
            break;
        }
        m_sound->rewind();
        got = m_sound->read(data + done, int(fill - done));
        if (got < 1) {
            close();
            return true;
        }
        done += uint32_t(got);
    }
    if (m_buffer->unlock(data, fill, nullptr, 0) != AudioResult::ok || m_buffer->setCurrentPosition(0) != AudioResult::ok) {
        close();
        return true;
    }
    // A streaming ring always runs round; only a whole sound played once
    // stops by itself.
    const AudioResult r = m_buffer->play(!(m_wholeSound && !loop));
    if (r != AudioResult::ok && r != AudioResult::lost) {
        close();
        return true;
    }
    m_playState = loop ? 2 : 1;
    m_startTime = IClock::current().now();
    m_nextHalf = true;
    m_lastPlayCursor = 0;
    return false;
}

// Keeps buffer and sound, so a later play can start again from the beginning.
void CSoundPlayer::stop()
{
    if (!m_buffer || m_playState == 0)
        return;
    m_playState = 0;
    m_startTime = 0;
    if (m_buffer->stop() != AudioResult::ok || m_buffer->setCurrentPosition(0) != AudioResult::ok)
        close();
}

// Callers do nothing more with the player after this, because the handler may reopen or close it.
void CSoundPlayer::finish()
{
    stop();
    // A copy: the handler may clear or replace the callback.
    std::function<void()> callback = m_finishCallback;
    if (callback)
        callback();
}

void CSoundPlayer::update()
{
    if (m_playState == 0 || !m_buffer)
        return;
    if (m_wholeSound) {
        bool playing = false;
        if (m_buffer->getStatus(playing) != AudioResult::ok) {
            close();
            return;
        }
        if (playing)
            return;
        // A single run that has stopped is over; a loop that has stopped was interrupted and is
        // started again.
        if (m_playState == 1) {
            finish();
            return;
        }
        const AudioResult r = m_buffer->play(true);
        if (r != AudioResult::ok && r != AudioResult::lost)
            close();
        return;
    }

    uint32_t cursor = 0;
    if (m_buffer->getCurrentPosition(cursor) != AudioResult::ok) {
        close();
        return;
    }
    if (cursor != m_lastPlayCursor) {
        bool playing = false;
        if (m_buffer->getStatus(playing) != AudioResult::ok) {
            close();
            return;
        }
        if (!playing) {
            const AudioResult r = m_buffer->play(true);
            if (r != AudioResult::ok && r != AudioResult::lost) {
                close();
                return;
            }
        }
    }
    m_lastPlayCursor = cursor;
    // With halves of 1000 bytes, the second is written while the cursor is below 1000 and the
    // first while it is above. One call writes at most one half, so update must run more often
    // than a half lasts, or old sound repeats.
    if (m_nextHalf ? cursor < m_halfSize : cursor > m_halfSize)
        refill();
}

void CSoundPlayer::refill()
{
    uint8_t* data = nullptr;
    if (lockRegion(m_nextHalf ? m_halfSize : 0, m_halfSize, data))
        return;
    const uint32_t half = m_halfSize;
    bool finished = false;
    int got = m_sound->read(data, int(half));
    if (got == -1) {
        // The source is gone: the sound is over, so that waits on it end.
        close();
        return;
    }
    if (got != -2 && uint32_t(std::max(got, 0)) < half) {
        uint32_t done = uint32_t(std::max(got, 0));
        if (m_playState == 1) {
            fillSilence(data + done, half - done);
            // The first short refill sets 2 and the next two bring it to 0. By then the cursor has
            // left the half with the last samples, so they are heard before finish stops the
            // device.
            if (m_endCountdown == 0)
                m_endCountdown = 2;
            else if (--m_endCountdown == 0)
                finished = true;
        } else {
            for (;;) {
                m_sound->rewind();
                got = m_sound->read(data + done, int(half - done));
                if (got == -1) {
                    close();
                    return;
                }
                // Without this exit an empty source would be rewound for ever.
                if (got <= 0) {
                    fillSilence(data + done, half - done);
                    break;
                }
                done += uint32_t(got);
                if (done >= half)
                    break;
            }
        }
    }
    if (m_buffer->unlock(data, half, nullptr, 0) != AudioResult::ok) {
        close();
        return;
    }
    m_nextHalf = !m_nextHalf;
    // Comes after the unlock, since finish stops the buffer and may run a handler that changes
    // this player.
    if (finished)
        finish();
}

void CSoundPlayer::setVolume(int volume)
{
    m_volume = volume;
    if (m_buffer && m_buffer->setVolume(toAttenuation(volume)) != AudioResult::ok)
        close();
}

void CSoundPlayer::setPan(int pan)
{
    m_pan = pan;
    if (m_buffer && m_buffer->setPan(toPan(pan)) != AudioResult::ok)
        close();
}

} // namespace tolvane
