#include "core/CTolvane.h"

#include "core/CTolvaneVariables.h"
#include "lua/CLua.h"
#include "save/CSaveData.h"

namespace tolvane {

bool CTolvane::jump(const std::string& label, const std::string& file)
{
    std::string name = file.empty() ? caret.file : file;
    if (loadScenario(name))
        return true;
    int32_t index = 0;
    if (!label.empty()) {
        auto labels = labelTable.find(name);
        if (labels == labelTable.end())
            return true;
        auto it = labels->second.find(label);
        if (it == labels->second.end())
            return true;
        index = it->second;
    }
    replaceCaret(CCaret(name, index));
    hideGlyph();
    return false;
}

bool CTolvane::call(const std::string& file, const std::string& label, bool allowEmpty)
{
    callStack.push_back(caret);
    if (file.empty() && label.empty() && allowEmpty) {
        replaceCaret(CCaret());
        hideGlyph();
    } else if (jump(label, file) && !allowEmpty) {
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

bool CTolvane::invokeHandler(const CScriptBlock& block)
{
    if (block.getName().empty())
        return true;
    int verdict = 0;
    if (lua->callEventFilter(block, verdict))
        log(1, "[Lua] EventFilter %s: %s", block.getName().c_str(), lua->errorText.c_str());
    else if (verdict != 0)
        return verdict == 2;

    bool hasFile = block.hasAttribute("file");
    bool hasLabel = block.hasAttribute("label");
    bool hasHandler = block.hasAttribute("handler");
    if (!hasFile && !hasLabel) {
        if (hasHandler)
            call("", "", true);
    } else {
        const std::string& callFlag = block.getAttribute("call");
        bool failed = !block.hasAttribute("call") || callFlag == "0"
                          ? jump(block.getAttribute("label"), block.getAttribute("file"))
                          : call(block.getAttribute("file"), block.getAttribute("label"), false);
        if (failed)
            return true;
    }
    if (hasHandler) {
        CScriptBlock tag = block;
        tag.setName(block.getAttribute("handler"));
        caret.reservedTags.push_back(std::move(tag));
    }
    return false;
}

void CTolvane::runOrQueueHandler(const CScriptBlock& block)
{
    switch (caret.status) {
    case STATUS_RUN:
    case STATUS_CLICK_WAIT:
    case STATUS_STOP:
    case STATUS_WAIT:
        invokeHandler(block);
        break;
    default:
        queuedHandlers.push_back(block);
        break;
    }
}

} // namespace tolvane
