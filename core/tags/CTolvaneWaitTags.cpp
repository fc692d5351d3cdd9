#include "core/CTolvane.h"

#include "foundation/TimeHelpers.h"
#include "graphics/CStage.h"
#include "platform/Numbers.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

void CTolvane::playAppearanceTweens()
{
    std::shared_ptr<CLinkableTextLayer> layer = stage->currentMessageLayer;
    if (!layer)
        return;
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
    if (input == 2 && isSkipping())
        return;
    // Only the timed wait is built: a wait for a sound, a video or the text
    // would not end as the scenario expects, so it does not start.
    for (const char* key : {"se", "video"}) {
        if (block.hasAttribute(key)) {
            reportNotAvailable(block, std::string(key) + "パラメータ");
            return;
        }
    }
    int32_t scenario = atol32(block.getAttribute("scenario").c_str());
    if (scenario == 1 || scenario == 2) {
        reportNotAvailable(block, "scenarioパラメータ");
        return;
    }
    uint32_t deadline = getTimeMs() + static_cast<uint32_t>(atol32(block.getAttribute("time").c_str()));
    caret.waitTime = true;
    // 0 would mean no deadline at all.
    caret.deadline = deadline == 0 ? 1 : deadline;
    playAppearanceTweens();
    setStatus(input == 1 ? STATUS_CLICK_WAIT : STATUS_WAIT);
}

} // namespace tolvane
