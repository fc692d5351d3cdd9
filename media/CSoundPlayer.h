#pragma once

#include "media/ISoundPlayer.h"
#include "shell/CWindow.h"

namespace tolvane {

// The player of the audio device. The device comes with the platform's
// audio interface; until then no sound can be opened or played, so every
// player stays stopped. Volume, pan and the finish callback are kept.
class CSoundPlayer : public ISoundPlayer {
public:
    explicit CSoundPlayer(WindowHandle window);

    bool open(std::shared_ptr<ISound> sound, int bufferMs) override;
    void close() override;
    void update() override;
    bool play(bool loop) override;
    void stop() override;
    int getPlayState() const override { return m_playState; }
    uint32_t getStartTime() const override { return m_startTime; }
    int getVolume() const override { return m_volume; }
    int getPan() const override { return m_pan; }
    std::function<void()> getFinishCallback() const override { return m_finishCallback; }
    void setVolume(int volume) override { m_volume = volume; }
    void setPan(int pan) override { m_pan = pan; }
    void setFinishCallback(std::function<void()> callback) override { m_finishCallback = std::move(callback); }
    void clearFinishCallback() override { m_finishCallback = nullptr; }

protected:
    WindowHandle m_window;
    std::shared_ptr<ISound> m_sound;
    int m_playState = 0;
    uint32_t m_startTime = 0;
    int m_volume = 1000;
    int m_pan = 0;
    std::function<void()> m_finishCallback;
};

} // namespace tolvane
