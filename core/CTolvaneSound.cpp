/*
 * Creates the two sound managers, bgm and se, and keeps their volumes in line with the script
 * variables. Both share one player factory and one set of loaders, which must exist first.
 * applyVolumes uses both managers without a null check, so makeSoundManagers has to run before it.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "media/CSoundManager.h"

namespace tolvane {

void CTolvane::makeSoundManagers()
{
    bgm = services->createSoundManager(soundPlayerFactory, soundLoaders);
    se = services->createSoundManager(soundPlayerFactory, soundLoaders);
}

void CTolvane::applyVolumes()
{
    int32_t bgmVolume = variables->getInt("s.bgmvol");
    int32_t seVolume = variables->getInt("s.sevol");
    if (bgm->getMasterVolume() != bgmVolume)
        bgm->setMasterVolume(bgmVolume);
    if (se->getMasterVolume() != seVolume)
        se->setMasterVolume(seVolume);
    // The iterator advances in the body because erase already returns the next element; stepping
    // again after it would skip a channel.
    for (auto it = seChannels.begin(); it != seChannels.end();) {
        if (se->getPlayState(it->second) == 0) {
            it = seChannels.erase(it);
            continue;
        }
        // Channel "a" takes its gain from "s.segain.a". A channel without such a variable keeps
        // the gain it has.
        if (CVariant* gain = variables->find("s.segain." + it->first)) {
            int32_t value = gain->toInt();
            if (se->getChannelGain(it->second, 1) != value)
                se->setGain(it->second, 1, value, 0);
        }
        ++it;
    }
}

} // namespace tolvane
