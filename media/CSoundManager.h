#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace tolvane {

class CSoundLoaders;
class ISoundPlayer;
class ISoundPlayerFactory;

// One group of playing sounds addressed by handles (the core keeps one for
// music and one for effects and voices). Each sound has gain channels whose
// product with the master volume is the volume its player gets; fades and
// pans over time are tweens of the registry.
//
// Channels and tween keys: -2 the pan tween, -1 the fade gain, 0 the sound
// tags' gain, 1 the effect channel gain of "s.segain.<id>". A channel never
// set reads as 1000 and takes no part in the volume.
class CSoundManager {
public:
    class CSoundObject {
    public:
        CSoundObject(CSoundManager* owner, std::shared_ptr<ISoundPlayer> player);
        CSoundObject(const CSoundObject&) = delete;
        CSoundObject& operator=(const CSoundObject&) = delete;
        // Stops its tweens first, so that no setter runs after it is gone.
        virtual ~CSoundObject();

        // The setter of gain and fade tweens.
        void setChannelGain(int channel, int gain);
        void applyVolume();

        CSoundManager* owner;
        std::shared_ptr<ISoundPlayer> player;
        std::map<int, int> gains;
        std::map<int, int32_t> tweens;
    };
    using ObjectMap = std::unordered_map<int, std::unique_ptr<CSoundObject>>;

    CSoundManager(std::shared_ptr<ISoundPlayerFactory> factory, std::shared_ptr<CSoundLoaders> loader);
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;
    virtual ~CSoundManager();

    // The handle, 0 on failure. Sounds of every manager that have stopped
    // are dropped first.
    virtual int load(const std::string& name, int bufferMs);
    // True on failure (unknown handle, or the player refused).
    virtual bool play(int handle, int fadeInMs, bool loop);
    // Without fade-out the sound is dropped at once.
    virtual void stop(int handle, int fadeOutMs);
    virtual void setGain(int handle, int channel, int gain, int durationMs);
    virtual void setPan(int handle, int pan, int durationMs);
    // 0 for a handle the manager does not hold.
    virtual int getPlayState(int handle) const;
    virtual int getGain(int handle) const { return getChannelGain(handle, 0); }
    // 1000 for a channel never set, -1 for a handle the manager does not hold.
    virtual int getChannelGain(int handle, int channel) const;
    // 0 for a handle the manager does not hold.
    virtual int getPan(int handle) const;
    virtual void setMasterVolume(int volume);
    virtual int getMasterVolume() const { return m_masterVolume; }
    virtual void setMute(bool on);
    virtual bool isMuted() const { return m_muted; }
    virtual void setFinishCallback(int handle, std::function<void()> callback);
    virtual void clearFinishCallback(int handle);

    // The sounds by handle; the core steps every player once per frame.
    virtual ObjectMap& getObjects() { return m_objects; }

protected:
    CSoundObject* find(int handle) const;
    void purgeStopped();
    void cancelTween(CSoundObject& object, int key);

    std::shared_ptr<ISoundPlayerFactory> m_factory;
    std::shared_ptr<CSoundLoaders> m_loader;
    ObjectMap m_objects;
    int m_nextHandle = 1;
    int m_masterVolume = 1000;
    bool m_muted = false;
};

} // namespace tolvane
