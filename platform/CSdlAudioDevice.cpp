#include "platform/CSdlAudioDevice.h"

#include "platform/CAudioBuffer.h"
#include "platform/CAudioMixer.h"

#include <SDL.h>

#include <cstring>

namespace tolvane {

CSdlAudioDevice::CSdlAudioDevice() : m_mixer(std::make_shared<CAudioMixer>(48000))
{
}

CSdlAudioDevice::~CSdlAudioDevice()
{
    close();
}

void CSdlAudioDevice::fill(void* self, uint8_t* stream, int bytes)
{
    auto* device = static_cast<CSdlAudioDevice*>(self);
    device->m_mixer->mix(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

bool CSdlAudioDevice::open()
{
    if (m_device != 0) {
        if (SDL_GetAudioDeviceStatus(m_device) != SDL_AUDIO_STOPPED)
            return false;
        // Unplugged: the voices stay in the mixer and go on from where they
        // were once a device is there again.
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    if (!m_started) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return true;
        m_started = true;
    }
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // SDL's disk driver sleeps whole milliseconds a period (samples * 1000
    // / rate, rounded down): with 1024 frames (21.3 ms) it sleeps 21 and its
    // sound runs ahead of real time and of the display, so it gets 20 ms.
    // The others keep 1024: SDL's dummy driver writes past its buffer with
    // a period that is not a power of two.
    const char* driver = SDL_GetCurrentAudioDriver();
    want.samples = driver && std::strcmp(driver, "disk") == 0 ? uint16_t(want.freq / 50) : 1024;
    want.callback = &CSdlAudioDevice::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0 || have.freq <= 0)
        return true;
    m_device = device;
    m_rate = have.freq;
    m_periodFrames = have.samples;
    m_mixer->setOutputRate(have.freq);
    SDL_PauseAudioDevice(m_device, 0);
    return false;
}

void CSdlAudioDevice::close()
{
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }
    m_rate = 0;
    m_periodFrames = 0;
    if (m_started) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_started = false;
    }
}

bool CSdlAudioDevice::createBuffer(const AudioFormat& format, uint32_t bytes, std::shared_ptr<IAudioBuffer>& out)
{
    out.reset();
    if (!format.isValid() || bytes < uint32_t(format.frameBytes()) || bytes > 0x0FFFFFFFu)
        return true;
    auto buffer = std::make_shared<CAudioBuffer>(m_mixer, format, bytes);
    if (buffer->attach())
        return true;
    out = std::move(buffer);
    return false;
}

uint64_t CSdlAudioDevice::getMixCount() const
{
    return m_mixer->getMixCount();
}

int CSdlAudioDevice::getSampleRate() const
{
    return m_rate;
}

} // namespace tolvane
