/*
 * Plays music, effects and voices, and notes in the save data what a load has to start again.
 * Music uses two handles, the current one and the one fading out beneath it, with 0 for none;
 * effects are found by id in seChannels, and a voice is an effect that also enters the page
 * record. A replayed tag sounds but leaves the save data alone. During a debug skip the play
 * handlers do the reverse: they start nothing but still record.
 */
#include "core/CTolvane.h"

#include "media/CSoundManager.h"
#include "platform/Numbers.h"
#include "save/CSaveData.h"

#include "core/script/CTolvaneVariables.h"

namespace tolvane {

namespace {

int32_t number(const CScriptBlock& block, const char* key)
{
    return atol32(block.getAttribute(key).c_str());
}

// Music loops unless told "0"; effects and voices only when told anything else.
bool musicLoops(const CScriptBlock& block)
{
    return !block.hasAttribute("loop") || block.getAttribute("loop") != "0";
}

bool effectLoops(const CScriptBlock& block)
{
    return block.hasAttribute("loop") && block.getAttribute("loop") != "0";
}

// Called between load and play with a time of 0, so the sound starts at its level and position
// instead of sliding there. Missing attributes change nothing.
void applyGainAndPan(CSoundManager& manager, int handle, const CScriptBlock& block)
{
    if (block.hasAttribute("gain"))
        manager.setGain(handle, 0, number(block, "gain"), 0);
    if (block.hasAttribute("pan"))
        manager.setPan(handle, number(block, "pan"), 0);
}

} // namespace

void CTolvane::tagSplay(CScriptBlock& block, bool replay)
{
    const bool loop = musicLoops(block);
    if (debugSkipTarget == 0) {
        bgm->stop(bgmHandle, 0);
        // Music still fading out from an earlier crossfade has to stop too, or it would sound
        // under the new piece.
        bgm->stop(previousBgmHandle, 0);
        bgmHandle = bgm->load(block.getAttribute("file"), number(block, "buffer"));
        previousBgmHandle = 0;
        if (bgmHandle == 0) {
            reportTagError(1, block, "指定されたファイルは見つからないか、非対応形式です。");
            return;
        }
        applyGainAndPan(*bgm, bgmHandle, block);
        bgm->play(bgmHandle, number(block, "time"), loop);
    }
    if (!replay) {
        // Looping music is noted together with its block. A one-shot clears the flag and leaves
        // the older block in place.
        saveData->musicPlaying = loop;
        if (loop)
            saveData->musicBlock = block;
    }
}

void CTolvane::tagSfadeout(CScriptBlock& block, bool replay)
{
    bgm->stop(bgmHandle, number(block, "time"));
    if (!replay)
        saveData->musicPlaying = false;
}

void CTolvane::tagSxfade(CScriptBlock& block, bool replay)
{
    const bool loop = musicLoops(block);
    if (debugSkipTarget == 0) {
        const int32_t time = number(block, "time");
        // At most two pieces overlap. With 3 fading and 5 current, 3 stops at once, 5 becomes the
        // previous handle, and the new file takes over bgmHandle.
        bgm->stop(previousBgmHandle, 0);
        previousBgmHandle = bgmHandle;
        bgmHandle = bgm->load(block.getAttribute("file"), number(block, "buffer"));
        // The fade-out starts after loading, so a slow load does not eat into the crossfade, and
        // before the check, so the old piece fades even if the new one fails.
        bgm->stop(previousBgmHandle, time);
        if (bgmHandle == 0) {
            reportTagError(1, block, "指定されたファイルは見つからないか、非対応形式です。");
            return;
        }
        applyGainAndPan(*bgm, bgmHandle, block);
        bgm->play(bgmHandle, time, loop);
    }
    if (!replay) {
        saveData->musicPlaying = loop;
        if (loop)
            saveData->musicBlock = block;
    }
}

void CTolvane::tagSfade(CScriptBlock& block, bool replay)
{
    bgm->setGain(bgmHandle, 0, number(block, "gain"), number(block, "time"));
    // The new gain is written into the music's own block, so playing that block again starts at
    // this level. The fade time is not kept.
    if (!replay)
        saveData->musicBlock.setAttribute("gain", block.getAttribute("gain"));
}

void CTolvane::tagSpan(CScriptBlock& block, bool replay)
{
    bgm->setPan(bgmHandle, number(block, "pan"), number(block, "time"));
    if (!replay)
        saveData->musicBlock.setAttribute("pan", block.getAttribute("pan"));
}

void CTolvane::tagSeplay(CScriptBlock& block, bool replay)
{
    const std::string& id = block.getAttribute("id");
    const bool loop = effectLoops(block);
    if (debugSkipTarget == 0) {
        auto channel = seChannels.find(id);
        if (channel != seChannels.end())
            se->stop(channel->second, 0);
        // Checked after the stop above, so an effect dropped while skipping still silences the one
        // before it on its id.
        if (number(block, "skippable") != 0 && isSkipping())
            return;
        const int handle = se->load(block.getAttribute("file"), number(block, "buffer"));
        if (handle == 0) {
            reportTagError(1, block, "指定されたファイルは見つからないか、非対応形式です。");
            return;
        }
        seChannels[id] = handle;
        applyGainAndPan(*se, handle, block);
        // The script can set a level per id, "s.segain.3" for id "3". It goes in with 1 as the
        // second argument, apart from the tag's own gain, which uses 0.
        if (CVariant* gain = variables->find("s.segain." + id))
            se->setGain(handle, 1, gain->toInt(), 0);
        se->play(handle, number(block, "time"), loop);
    }
    if (!replay)
        saveData->seBlocks[id] = loop ? block : CScriptBlock();
}

void CTolvane::tagSefadeout(CScriptBlock& block, bool replay)
{
    const std::string& id = block.getAttribute("id");
    auto channel = seChannels.find(id);
    if (channel != seChannels.end())
        se->stop(channel->second, number(block, "time"));
    // Erasing the entry keeps a load from starting the faded loop again.
    if (!replay)
        saveData->seBlocks.erase(id);
}

void CTolvane::tagSefade(CScriptBlock& block, bool replay)
{
    const std::string& id = block.getAttribute("id");
    auto channel = seChannels.find(id);
    if (channel != seChannels.end())
        se->setGain(channel->second, 0, number(block, "gain"), number(block, "time"));
    if (!replay)
        saveData->seBlocks[id].setAttribute("gain", block.getAttribute("gain"));
}

void CTolvane::tagSepan(CScriptBlock& block, bool replay)
{
    const std::string& id = block.getAttribute("id");
    auto channel = seChannels.find(id);
    if (channel != seChannels.end())
        se->setPan(channel->second, number(block, "pan"), number(block, "time"));
    if (!replay)
        saveData->seBlocks[id].setAttribute("pan", block.getAttribute("pan"));
}

// A loaded page does not speak again: the backlog's link replays the voice.
void CTolvane::tagVoice(CScriptBlock& block, bool replay)
{
    if (replay)
        return;
    // Passing false lets a looping voice be noted like any effect. The page record gets the voice
    // even if it could not be played or was skipped.
    tagSeplay(block, false);
    saveData->pageRecords[currentMessageLayer].push_back(block);
}

// The returned function holds a bare this, so it must not outlive the core. It copies the voice
// because tagSeplay takes a block it may change, and plays it as a replay so that listening again
// leaves the save data untouched.
std::function<void(const CScriptBlock&)> CTolvane::voicePlayer()
{
    return [this](const CScriptBlock& voice) {
        CScriptBlock block(voice);
        tagSeplay(block, true);
    };
}

void CTolvane::tagCloseVoice(CScriptBlock& block, bool replay)
{
    if (replay)
        return;
    saveData->pageRecords[currentMessageLayer].push_back(block);
}

} // namespace tolvane
