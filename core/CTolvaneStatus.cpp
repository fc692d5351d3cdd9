/*
 * Moves the caret between statuses, runs the actions tied to entering or leaving them, and decides
 * when a wait has ended. setStatus is the normal way in, while leaveMode goes back to the previous
 * status without its entry actions. The caret's generation number ties the rest together:
 * replacing or restarting the caret gives it a new number, and callbacks made by armWaitEnd do
 * nothing once the number or the status differs from the one they were armed with.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "media/CSoundManager.h"
#include "save/CSaveData.h"
#include "shell/CGameWindow.h"
#include "shell/CTolvaneTouch.h"
#include "text/CLinkableTextLayer.h"

#include <algorithm>
#include <utility>

namespace tolvane {

namespace {

// A deadline has passed when it lies before now (the clock wraps).
bool isPast(uint32_t deadline, uint32_t now)
{
    // The unsigned difference read as signed survives the wrap: deadline 0xFFFFFFFE and now 5 give
    // 7, so it is past. Equal times give 0, which is not past yet. The answer holds while the two
    // lie less than 2^31 ticks apart.
    return static_cast<int32_t>(now - deadline) > 0;
}

} // namespace

void CTolvane::updateTouchHold(STATUS s)
{
    touch->setUseTouchHold(autoModeAllowed && s == STATUS_CLICK_WAIT);
}

void CTolvane::setStatus(STATUS s)
{
    // A locked caret ignores every status passed here. leaveMode and the caret replacements write
    // the status directly and are not stopped by this test.
    if (caret.status == STATUS_LOCKED)
        return;
    caret.setStatus(s);
    updateTouchHold(s);
    // Only Lua stores values without a name; they have no entry action.
    if (s < STATUS_RUN || s > STATUS_EXIT)
        return;
    switch (s) {
    case STATUS_RUN:
        // The Lua handler runs only when running resumes straight from a click wait, and before
        // the wait conditions are cleared and the glyph is hidden.
        if (caret.previousStatus == STATUS_CLICK_WAIT)
            callLuaHandler(luaOnClickWaitOut, "onClickWaitOut");
        caret.clearWaitConditions();
        hideGlyph();
        break;
    case STATUS_CLICK_WAIT:
        // The handler comes first, so the autosave happens after whatever the script changed in
        // it.
        callLuaHandler(luaOnClickWaitIn, "onClickWaitIn");
        autosave();
        break;
    case STATUS_STOP:
        autosave();
        break;
    case STATUS_HIDE:
        invokeHandler(hideInHandler);
        break;
    case STATUS_BACKLOG:
        invokeHandler(backlogInHandler);
        break;
    case STATUS_EXIT:
        // Set before the save so that the variable is already up to date when the save runs.
        // Without a window it becomes 0.
        variables->setInt("s.status.fullscreenatexit", window && window->isFullscreen() ? 1 : 0);
        saveData->save(false, true, "");
        break;
    default:
        break;
    }
}

// Writes the status directly instead of using setStatus, so going from hide back to a click wait
// neither calls onClickWaitIn nor autosaves again. Touch hold therefore has to be updated by hand.
// The status being left is remembered first, as it picks the out handler that is invoked after the
// queued ones.
void CTolvane::leaveMode()
{
    STATUS left = caret.status;
    caret.status = caret.previousStatus;
    updateTouchHold(caret.status);
    // Newest first; a handler may queue more, which wait for the next mode.
    std::deque<CScriptBlock> queued;
    queued.swap(queuedHandlers);
    while (!queued.empty()) {
        CScriptBlock block = std::move(queued.back());
        queued.pop_back();
        invokeHandler(block);
    }
    if (left == STATUS_HIDE)
        invokeHandler(hideOutHandler);
    else if (left == STATUS_BACKLOG)
        invokeHandler(backlogOutHandler);
}

bool CTolvane::isSkipping() const
{
    // skipAllowed blocks command and control skip but not the debug skip, which runs whenever a
    // target is set.
    return (skipAllowed && (commandSkipOn || controlSkipOn)) || debugSkipTarget != 0;
}

// A passed deadline ends the wait whatever other conditions are set, and a deadline of 0 means
// there is none. Otherwise the first condition set, in the order below, decides alone. With none
// set the answer is false, and the wait must be ended from elsewhere.
bool CTolvane::isWaitOver(uint32_t now)
{
    if (caret.deadline != 0 && isPast(caret.deadline, now)) {
        bool held = false;
        if (autoModeOn) {
            for (const std::string& channel : syncSeChannels) {
                auto it = seChannels.find(channel);
                // In auto mode a synced channel that is still playing holds back the passed
                // deadline. A channel no longer in seChannels holds nothing.
                if (it != seChannels.end() && se->getPlayState(it->second) == 1) {
                    held = true;
                    break;
                }
            }
        }
        if (!held)
            return true;
    }
    const std::shared_ptr<CLinkableTextLayer>& layer = stage->currentMessageLayer;
    // No message layer counts as finished, so a text wait cannot hang on a layer that is gone.
    if (caret.waitTextTween)
        return !layer || layer->isTextTweenFinished();
    if (caret.waitTextClearTween)
        return !layer || layer->isTextClearTweenFinished();
    if (caret.waitSound)
        return se->getPlayState(caret.waitSoundHandle) == 0;
    if (caret.waitVideo) {
        // The cast gives null both when the layer is not found and when it is of another type;
        // either way the wait is over.
        auto video = std::dynamic_pointer_cast<CTolvaneLayer>(stage->rootLayer->findChild(caret.waitVideoLayer));
        return !video || !video->isVideoPlaying();
    }
    return false;
}

// The generation carried by the new caret is overwritten, so callbacks armed for the old one no
// longer match.
void CTolvane::replaceCaret(CCaret next)
{
    caret = std::move(next);
    caret.generation = ++caretGeneration;
}

// The saved caret keeps its own generation, so callbacks armed for it work again. For example,
// caret 5 is saved and replaced by 6; restoring brings back 5 and moves the counter to 7, so the
// next replacement gets 8 and no number is handed out twice.
void CTolvane::restoreCaret(CCaret saved)
{
    caret = std::move(saved);
    // The counter still moves: a change seen across a call means the caret moved.
    ++caretGeneration;
}

void CTolvane::restartCaret(std::string file, int32_t index)
{
    caret.restart(std::move(file), index);
    caret.generation = ++caretGeneration;
}

std::function<void()> CTolvane::armWaitEnd(STATUS armedStatus, std::function<void()> callback)
{
    // The weak pointer lets the callback outlive this object: expired() is tested first, before
    // any member is read through the captured this.
    std::weak_ptr<char> alive = m_alive;
    uint32_t generation = caret.generation;
    return [this, alive, generation, armedStatus, callback = std::move(callback)]() {
        if (alive.expired() || generation != caret.generation || caret.status != armedStatus || !callback)
            return;
        callback();
    };
}

std::function<void()> CTolvane::armWaitEnd(std::function<void()> callback)
{
    return armWaitEnd(caret.status, std::move(callback));
}

} // namespace tolvane
