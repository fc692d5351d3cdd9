#pragma once

#include "platform/IAudioDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane {

class CAudioMixer;

// A device without a thread or an output: the test calls mix, and the
// cursors move by exactly the frames it asks for.
class CManualAudioDevice : public IAudioDevice {
public:
    explicit CManualAudioDevice(int sampleRate = 44100);
    ~CManualAudioDevice() override;

    bool open() override;
    bool createBuffer(const AudioFormat& format, uint32_t bytes, std::shared_ptr<IAudioBuffer>& out) override;
    int getSampleRate() const override;

    // frames of interleaved 16-bit stereo.
    void mix(int16_t* out, int frames);
    std::vector<int16_t> mix(int frames);

    int getOpenCount() const { return m_opens; }
    // Makes the next opens fail, as a device that is not there.
    void setOpenFails(bool fails) { m_openFails = fails; }

private:
    std::shared_ptr<CAudioMixer> m_mixer;
    int m_opens = 0;
    bool m_openFails = false;
};

} // namespace tolvane
