#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "graphics/CStage.h"
#include "lua/CLua.h"
#include "save/CSaveData.h"
#include "shell/CTolvaneTouch.h"

namespace tolvane {

bool CTolvane::jump(const CScenarioFile& file, const CScenarioLabel& label)
{
    std::string name = file.empty() ? caret.file : file.get();
    if (loadScenario(name))
        return true;
    int32_t index = 0;
    if (!label.empty()) {
        auto labels = labelTable.find(name);
        if (labels == labelTable.end())
            return true;
        auto it = labels->second.find(label.get());
        if (it == labels->second.end())
            return true;
        index = it->second;
    }
    restartCaret(std::move(name), index);
    hideGlyph();
    return false;
}

bool CTolvane::call(const CScenarioFile& file, const CScenarioLabel& label, bool allowEmpty)
{
    callStack.push_back(caret);
    if (file.empty() && label.empty() && allowEmpty) {
        replaceCaret(CCaret());
        hideGlyph();
    } else if (jump(file, label) && !allowEmpty) {
        callStack.pop_back();
        return true;
    }
    if (inRclickRoutine)
        ++rclickDepth;
    variables->pushScope();
    return false;
}

bool CTolvane::returnFromCall()
{
    if (callStack.empty())
        return true;
    CCaret saved = std::move(callStack.back());
    callStack.pop_back();
    replaceCaret(std::move(saved));
    updateTouchHold(caret.status);
    if (inRclickRoutine) {
        if (rclickDepth > 0) {
            --rclickDepth;
        } else {
            inRclickRoutine = false;
            saveData->save(false, false, "");
        }
    }
    variables->popScope();
    return false;
}

bool CTolvane::invokeHandler(CScriptBlock block)
{
    if (block.getName().empty())
        return true;
    int verdict = 0;
    std::shared_ptr<CLua> host = lua;
    if (host->callEventFilter(block, verdict))
        log(1, "[Lua] EventFilter %s: %s", block.getName().c_str(), host->errorText.c_str());
    else if (verdict != 0)
        return verdict == 2;

    bool hasFile = block.hasAttribute("file");
    bool hasLabel = block.hasAttribute("label");
    bool hasHandler = block.hasAttribute("handler");
    if (!hasFile && !hasLabel) {
        if (hasHandler)
            call(CScenarioFile(), CScenarioLabel(), true);
    } else {
        CScenarioFile file(block.getAttribute("file"));
        CScenarioLabel label(block.getAttribute("label"));
        bool jumps = !block.hasAttribute("call") || block.getAttribute("call") == "0";
        if (jumps ? jump(file, label) : call(file, label, false))
            return true;
    }
    if (hasHandler) {
        std::string name = block.getAttribute("handler");
        block.setName(std::move(name));
        caret.reservedTags.push_back(std::move(block));
    }
    return false;
}

void CTolvane::runOrQueueHandler(CScriptBlock block)
{
    switch (caret.status) {
    case STATUS_RUN:
    case STATUS_CLICK_WAIT:
    case STATUS_STOP:
    case STATUS_WAIT:
        invokeHandler(std::move(block));
        break;
    default:
        queuedHandlers.push_back(std::move(block));
        break;
    }
}

void CTolvane::onLayerEvent(ILayer::EVENT_TYPE type, bool penetration, CScriptBlock block)
{
    if (avoidOn)
        return;
    if (!penetration) {
        bool* fired = type == ILayer::EVENT_CLICK      ? &clickFiredThisFrame
                      : type == ILayer::EVENT_ROLLOVER ? &rolloverFiredThisFrame
                                                       : nullptr;
        if (fired) {
            if (*fired)
                return;
            *fired = true;
        }
    }
    runOrQueueHandler(std::move(block));
}

void CTolvane::onTransitionEnd()
{
    std::shared_ptr<CStage> screen = stage;
    screen->flip();
    leaveMode();
}

void CTolvane::onDialogClosed(int32_t result, const std::string& text)
{
    if (!dialogResultVariable.empty())
        variables->setInt(dialogResultVariable, result);
    if (!dialogTextVariable.empty()) {
        std::string value = fromUtf8(text);
        // A negative maximum is no maximum.
        if (dialogMaxLength > 0)
            value = substringByCharacters(value, 0, dialogMaxLength, getEngineCharset());
        variables->setString(dialogTextVariable, value);
    }
    // The input that closed the dialog is not the scenario's.
    input->reset();
    touch->setSuppressed(false);
    leaveMode();
}

void CTolvane::setVariableFromUtf8(const std::string& name, const std::string& text)
{
    variables->setString(name, fromUtf8(text));
}

void CTolvane::onTextEntryEnd()
{
    // The entry's objects issued this call; they go at the next update.
    deferredCalls.push_back([this] { textEntryField.reset(); });
    deferredCalls.push_back([this] { textEntryWindow.reset(); });
    leaveMode();
}

} // namespace tolvane
