/*
 * Turns the wait tags into conditions on the caret: a deadline, a sound, a video layer or a text
 * tween. A handler first fills the caret's fields and starts any text effects, then changes the
 * status, so the entry actions find the condition complete. A handler that returns early leaves
 * the status alone, and its tag holds nothing up.
 */
#include "core/CTolvane.h"

#include "foundation/TimeHelpers.h"
#include "graphics/CStage.h"
#include "media/CSoundManager.h"
#include "media/ISoundPlayer.h"
#include "platform/Numbers.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

void CTolvane::playAppearanceTweens()
{
    std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer;
    if (!layer)
        return;
    // When skipping, or when the layer has no tweens, the call is still made with an empty list.
    // The static list lets both branches bind by reference, without a copy.
    static const CTextLayer::TweenList none;
    auto tweens = textTweensIn.find(currentMessageLayer);
    layer->playTextTween(isSkipping() || tweens == textTweensIn.end() ? none : tweens->second, true);
}

void CTolvane::tagClickWait(CScriptBlock&, bool)
{
    playAppearanceTweens();
    // The entry action calls onClickWaitIn and autosaves.
    setStatus(STATUS_CLICK_WAIT);
}

void CTolvane::tagWait(CScriptBlock& block, bool)
{
    int32_t input = atol32(block.getAttribute("input").c_str());
    // "input" 2 drops the whole wait while skipping; 1 makes it a click wait at the end, and other
    // values a plain wait.
    if (input == 2 && isSkipping())
        return;
    if (block.hasAttribute("se")) {
        // A sound name without a channel means no wait.
        auto channel = seChannels.find(block.getAttribute("se"));
        if (channel == seChannels.end())
            return;
        if (block.hasAttribute("time")) {
            // Measured from the sound's start, whether or not it still plays.
            uint32_t start = 0;
            auto& objects = se->getObjects();
            auto object = objects.find(channel->second);
            if (object != objects.end() && object->second && object->second->player)
                start = object->second->player->getStartTime();
            // Start stays 0 when the channel has no object or player, or the player reports no
            // start; there is nothing to measure from, so the tag ends.
            if (start == 0)
                return;
            // A start at 5000 with "time" 2000 gives 7000: a tag reached at 6500 waits only 500
            // more.
            uint32_t deadline = start + static_cast<uint32_t>(atol32(block.getAttribute("time").c_str()));
            caret.waitTime = true;
            caret.deadline = deadline == 0 ? 1 : deadline;
        } else {
            caret.waitSound = true;
            caret.waitSoundChannel = channel->first;
            caret.waitSoundHandle = channel->second;
        }
    } else if (block.hasAttribute("video")) {
        caret.waitVideo = true;
        caret.waitVideoLayer = block.getAttribute("video");
    } else {
        // 1 waits for the appearing text, 2 for the clearing text, and everything else for "time"
        // from now.
        int32_t scenario = atol32(block.getAttribute("scenario").c_str());
        if (scenario == 1) {
            caret.waitTextTween = true;
            // The effects run even while skipping: the wait is for them.
            std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer;
            if (layer) {
                static const CTextLayer::TweenList none;
                auto tweens = textTweensIn.find(currentMessageLayer);
                layer->playTextTween(tweens == textTweensIn.end() ? none : tweens->second, true);
            }
        } else if (scenario == 2) {
            // Only the condition is set; no tween is started here.
            caret.waitTextClearTween = true;
        } else {
            uint32_t deadline = getTimeMs() + static_cast<uint32_t>(atol32(block.getAttribute("time").c_str()));
            caret.waitTime = true;
            // 0 would mean no deadline at all.
            caret.deadline = deadline == 0 ? 1 : deadline;
            playAppearanceTweens();
        }
    }
    setStatus(input == 1 ? STATUS_CLICK_WAIT : STATUS_WAIT);
}

} // namespace tolvane
