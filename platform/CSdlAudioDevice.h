#pragma once

#include "platform/IAudioDevice.h"

#include <cstdint>
#include <memory>

namespace tolvane {

class CAudioMixer;

// SDL's default output at its own rate, 16-bit stereo, mixed on SDL's audio
// thread. It stays open once opened; a device that went away is opened again
// at the next open, with every buffer kept.
class CSdlAudioDevice : public IAudioDevice {
public:
    CSdlAudioDevice();
    ~CSdlAudioDevice() override;
    CSdlAudioDevice(const CSdlAudioDevice&) = delete;
    CSdlAudioDevice& operator=(const CSdlAudioDevice&) = delete;

    bool open() override;
    bool createBuffer(const AudioFormat& format, uint32_t bytes, std::shared_ptr<IAudioBuffer>& out) override;
    int getSampleRate() const override;

    // Frames SDL asks for at a time, 0 while closed.
    int getPeriodFrames() const { return m_periodFrames; }
    // Periods mixed since the device was made.
    uint64_t getMixCount() const;
    void close();

private:
    static void fill(void* self, uint8_t* stream, int bytes);

    std::shared_ptr<CAudioMixer> m_mixer;
    uint32_t m_device = 0;
    bool m_started = false;
    int m_rate = 0;
    int m_periodFrames = 0;
};

} // namespace tolvane
