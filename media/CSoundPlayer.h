#pragma once

#include "media/ISound.h"
#include "media/ISoundPlayer.h"
#include "platform/IAudioBuffer.h"
#include "shell/CWindow.h"

namespace tolvane {

// Plays one sound through a ring of the audio device: streamed through two
// halves that update refills as the play cursor leaves each, or whole from
// one buffer. The first player that opens also starts a silent player that
// loops for the rest of the run. A failed device call closes the player;
// its volume, pan and finish callback survive that.
class CSoundPlayer : public ISoundPlayer {
public:
    // An endless silent source (44.1 kHz, 16 bits, stereo).
    class CSilence : public ISound {
    public:
        bool open(std::shared_ptr<CFile>) override { return true; }
        void loadToMemory() override {}
        int read(void* buffer, int bytes) override;
        void rewind() override {}
        int getSampleRate() const override { return 44100; }
        int getBitsPerSample() const override { return 16; }
        int getChannels() const override { return 2; }
        int getLength() const override { return 176400; }
        int getLoopLength() const override { return 0; }
    };

    explicit CSoundPlayer(WindowHandle window);
    ~CSoundPlayer() override;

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
    void setVolume(int volume) override;
    void setPan(int pan) override;
    void setFinishCallback(std::function<void()> callback) override { m_finishCallback = std::move(callback); }
    void clearFinishCallback() override { m_finishCallback = nullptr; }

    // The device's hundredths of a decibel for the engine's 0..1000 volume
    // and -1000..1000 pan.
    static int toAttenuation(int volume);
    static int toPan(int pan);

    uint32_t getHalfSize() const { return m_halfSize; }
    bool isWholeSound() const { return m_wholeSound; }
    const std::shared_ptr<IAudioBuffer>& getBuffer() const { return m_buffer; }
    // The process-wide silent player, empty until a player first opens.
    static std::shared_ptr<CSoundPlayer> getSilentPlayer();

protected:
    // Locks from offset, answering a lost buffer with one restore; false
    // with the writable bytes, true (player closed) on failure.
    bool lockRegion(uint32_t offset, uint32_t bytes, uint8_t*& data);
    void fillSilence(uint8_t* data, uint32_t bytes) const;
    void refill();
    void finish();

    WindowHandle m_window;
    std::shared_ptr<IAudioBuffer> m_buffer;
    AudioFormat m_format{};
    uint32_t m_halfSize = 0;
    int m_playState = 0;
    uint32_t m_startTime = 0;
    int m_volume = 1000;
    int m_pan = 0;
    std::function<void()> m_finishCallback;
    std::shared_ptr<ISound> m_sound;
    bool m_wholeSound = false;
    bool m_nextHalf = false;
    uint32_t m_lastPlayCursor = 0;
    int m_endCountdown = 0;
};

} // namespace tolvane
