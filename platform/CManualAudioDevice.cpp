/*
 * Passes buffers and mixing requests to one shared mixer that runs in the caller's own call to
 * mix. As in the other open calls, true means failure.
 */
#include "platform/CManualAudioDevice.h"

#include "platform/CAudioBuffer.h"
#include "platform/CAudioMixer.h"

namespace tolvane {

CManualAudioDevice::CManualAudioDevice(int sampleRate) : m_mixer(std::make_shared<CAudioMixer>(sampleRate))
{
}

CManualAudioDevice::~CManualAudioDevice() = default;

bool CManualAudioDevice::open()
{
    // Failed opens are counted too.
    ++m_opens;
    return m_openFails;
}

bool CManualAudioDevice::createBuffer(const AudioFormat& format, uint32_t bytes, std::shared_ptr<IAudioBuffer>& out)
{
    // Cleared first, so each failure below leaves the caller an empty pointer.
    out.reset();
    if (!format.isValid() || bytes < uint32_t(format.frameBytes()) || bytes > 0x0FFFFFFFu)
        return true;
    auto buffer = std::make_shared<CAudioBuffer>(m_mixer, format, bytes);
    if (buffer->attach())
        return true;
    out = std::move(buffer);
    return false;
}

int CManualAudioDevice::getSampleRate() const
{
    return m_mixer->getOutputRate();
}

void CManualAudioDevice::mix(int16_t* out, int frames)
{
    m_mixer->mix(out, frames);
}

std::vector<int16_t> CManualAudioDevice::mix(int frames)
{
    // Two samples a frame, left and right: 100 frames give 200 values.
    std::vector<int16_t> out(size_t(frames) * 2);
    m_mixer->mix(out.data(), frames);
    return out;
}

} // namespace tolvane
