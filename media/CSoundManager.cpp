/*
 * Keeps loaded sounds under integer handles and drives their volume and pan, at once or over time.
 * load builds a player from the decoded sound and wraps it in a CSoundObject; later calls look
 * that object up by handle. Gain changes, fades, mute and master volume meet in applyVolume, which
 * works out the one volume the player receives. Timed changes run as registered tweens whose
 * setters hold raw pointers, so a tween has to be stopped before its object goes.
 */
#include "media/CSoundManager.h"

#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "media/CSoundLoaders.h"
#include "media/ISound.h"
#include "media/ISoundPlayer.h"
#include "media/ISoundPlayerFactory.h"

#include <cmath>
#include <set>

namespace tolvane {

namespace {

// Negative, to stay apart from the gain channels that count from 0. KEY_PAN is used only as a
// tween key and never enters the gains, so pan has no effect on volume.
constexpr int KEY_PAN = -2;
constexpr int KEY_FADE = -1;

// Every live manager: a load drops the stopped sounds of all of them.
std::set<CSoundManager*>& managers()
{
    static std::set<CSoundManager*> live;
    return live;
}

} // namespace

CSoundManager::CSoundObject::CSoundObject(CSoundManager* owner, std::shared_ptr<ISoundPlayer> player)
    : owner(owner), player(std::move(player))
{
}

CSoundManager::CSoundObject::~CSoundObject()
{
    for (auto& [key, handle] : tweens)
        stopTween(handle);
}

// Stores the gain even while muted, so that unmuting finds the latest value.
void CSoundManager::CSoundObject::setChannelGain(int channel, int gain)
{
    gains[channel] = gain;
    applyVolume();
}

// Multiplies the master volume by each stored gain in thousandths: master 800 with gains of 500
// and 500 gives 200. Rounding happens once at the end, so small errors do not add up across
// channels.
void CSoundManager::CSoundObject::applyVolume()
{
    if (!player)
        return;
    // A sound started while muted stays silent; unmuting applies the gains.
    if (owner && owner->isMuted()) {
        player->setVolume(0);
        return;
    }
    // An object without an owner plays as if the master volume were 1000.
    float volume = static_cast<float>(owner ? owner->getMasterVolume() : 1000);
    for (auto& [channel, gain] : gains)
        volume = volume * static_cast<float>(gain) / 1000.0f;
    player->setVolume(static_cast<int>(std::floor(volume + 0.5f)));
}

CSoundManager::CSoundManager(std::shared_ptr<ISoundPlayerFactory> factory, std::shared_ptr<CSoundLoaders> loader)
    : m_factory(std::move(factory)), m_loader(std::move(loader))
{
    managers().insert(this);
}

CSoundManager::~CSoundManager()
{
    managers().erase(this);
}

// The pointer stays valid until the entry is erased: the map holds unique_ptrs, so a rehash does
// not move the objects. The tween setters depend on this.
CSoundManager::CSoundObject* CSoundManager::find(int handle) const
{
    auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : it->second.get();
}

void CSoundManager::purgeStopped()
{
    // Erasing the entry destroys the CSoundObject, which stops its remaining tweens. Play state 0
    // is taken as stopped.
    std::erase_if(m_objects, [](const auto& entry) {
        const ISoundPlayer* player = entry.second->player.get();
        return !player || player->getPlayState() == 0;
    });
}

// Stops the tween and forgets its handle but does not touch the gains itself, so a new tween can
// start from the stored value.
void CSoundManager::cancelTween(CSoundObject& object, int key)
{
    auto it = object.tweens.find(key);
    if (it == object.tweens.end())
        return;
    stopTween(it->second);
    object.tweens.erase(it);
}

int CSoundManager::load(const std::string& name, int bufferMs)
{
    // Runs before any check, so stopped sounds are dropped even when this load then fails.
    for (CSoundManager* manager : managers())
        manager->purgeStopped();
    if (!m_loader || !m_factory)
        return 0;
    std::shared_ptr<ISound> sound;
    if (m_loader->loadFile(sound, name) || !sound)
        return 0;
    std::shared_ptr<ISoundPlayer> player;
    m_factory->createPlayer(player);
    if (!player || player->open(sound, bufferMs))
        return 0;
    // Counting starts at 1, which leaves 0 free to mean failure. The counter only goes up, so an
    // old handle does not come to name a newer sound.
    int handle = m_nextHandle++;
    m_objects[handle] = std::make_unique<CSoundObject>(this, std::move(player));
    return handle;
}

bool CSoundManager::play(int handle, int fadeInMs, bool loop)
{
    CSoundObject* object = find(handle);
    if (!object)
        return true;
    // Also ends a fade-out still under way, whose finish callback would otherwise stop the sound
    // being started.
    cancelTween(*object, KEY_FADE);
    if (fadeInMs != 0) {
        // The gain is brought to 0 and applied before the player starts, otherwise the sound would
        // be heard at full volume until the tween's first step.
        object->gains[KEY_FADE] = 0;
        object->applyVolume();
        auto* fade = new TTween<int>([object](int gain) { object->setChannelGain(KEY_FADE, gain); }, 0, 1000,
                                     static_cast<uint32_t>(fadeInMs), 0);
        object->tweens[KEY_FADE] = registerTween(fade);
    } else {
        object->applyVolume();
    }
    return object->player->play(loop);
}

void CSoundManager::stop(int handle, int fadeOutMs)
{
    CSoundObject* object = find(handle);
    if (!object)
        return;
    cancelTween(*object, KEY_FADE);
    if (fadeOutMs == 0) {
        // Destroys the object and with it the manager's hold on the player; the object pointer is
        // not valid past this line.
        m_objects.erase(handle);
        return;
    }
    auto gain = object->gains.find(KEY_FADE);
    // Starts from the gain reached so far, which avoids a jump: a fade-in cut off at 400 fades
    // from 400 to 0. A sound that never had a fade starts at 1000.
    int from = gain == object->gains.end() ? 1000 : gain->second;
    auto* fade = new TTween<int>([object](int value) { object->setChannelGain(KEY_FADE, value); }, from, 0,
                                 static_cast<uint32_t>(fadeOutMs), 0);
    // Silent and stopped, the sound stays until a later load drops it.
    fade->setFinishCallback([object] { object->player->stop(); });
    object->tweens[KEY_FADE] = registerTween(fade);
}

void CSoundManager::setGain(int handle, int channel, int gain, int durationMs)
{
    CSoundObject* object = find(handle);
    if (!object)
        return;
    // Two tweens on one channel would overwrite each other's values, so the old one goes first.
    // Tweens on other channels keep running.
    cancelTween(*object, channel);
    if (durationMs == 0) {
        object->setChannelGain(channel, gain);
        return;
    }
    auto current = object->gains.find(channel);
    // An unset channel counts as 1000, the value that leaves the volume unchanged, so the first
    // timed change starts from what is heard now.
    int from = current == object->gains.end() ? 1000 : current->second;
    auto* tween = new TTween<int>([object, channel](int value) { object->setChannelGain(channel, value); }, from,
                                  gain, static_cast<uint32_t>(durationMs), 0);
    object->tweens[channel] = registerTween(tween);
}

void CSoundManager::setPan(int handle, int pan, int durationMs)
{
    CSoundObject* object = find(handle);
    if (!object)
        return;
    cancelTween(*object, KEY_PAN);
    if (durationMs == 0) {
        object->player->setPan(pan);
        return;
    }
    ISoundPlayer* player = object->player.get();
    // The setter holds the player directly, as pan needs no recalculation. The object owns a
    // reference to that player, and its destructor stops the tween before the reference is
    // released.
    auto* tween = new TTween<int>([player](int value) { player->setPan(value); }, player->getPan(), pan,
                                  static_cast<uint32_t>(durationMs), 0);
    object->tweens[KEY_PAN] = registerTween(tween);
}

int CSoundManager::getPlayState(int handle) const
{
    CSoundObject* object = find(handle);
    return object && object->player ? object->player->getPlayState() : 0;
}

int CSoundManager::getChannelGain(int handle, int channel) const
{
    CSoundObject* object = find(handle);
    if (!object)
        return -1;
    auto it = object->gains.find(channel);
    return it == object->gains.end() ? 1000 : it->second;
}

int CSoundManager::getPan(int handle) const
{
    CSoundObject* object = find(handle);
    return object && object->player ? object->player->getPan() : 0;
}

void CSoundManager::setMasterVolume(int volume)
{
    // Stored before the loop because applyVolume reads it back through the owner. While muted it
    // is only remembered, and setMute(false) applies it later.
    m_masterVolume = volume;
    if (m_muted)
        return;
    for (auto& [handle, object] : m_objects)
        object->applyVolume();
}

void CSoundManager::setMute(bool on)
{
    if (on) {
        // Silences the players directly and leaves the gains as they are, so unmuting can restore
        // each volume.
        for (auto& [handle, object] : m_objects) {
            if (object->player)
                object->player->setVolume(0);
        }
        m_muted = true;
        return;
    }
    // Must be cleared before the loop: applyVolume asks the owner and would set 0 again while the
    // flag is on.
    m_muted = false;
    for (auto& [handle, object] : m_objects)
        object->applyVolume();
}

void CSoundManager::setFinishCallback(int handle, std::function<void()> callback)
{
    // For an unknown handle the callback is discarded without being called.
    if (CSoundObject* object = find(handle))
        object->player->setFinishCallback(std::move(callback));
}

void CSoundManager::clearFinishCallback(int handle)
{
    if (CSoundObject* object = find(handle))
        object->player->clearFinishCallback();
}

} // namespace tolvane
