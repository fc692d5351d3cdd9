/*
 * Moves the caret between scenario files and labels, with a call stack for coming back. jump
 * resolves its target before it touches the caret, call saves the caret and then jumps, and
 * returnFromCall restores it; all three return true on failure. A successful call pushes one caret
 * and one variable scope, and a return pops both, which keeps them in step.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "graphics/CStage.h"
#include "save/CSaveData.h"

namespace tolvane {

bool CTolvane::jump(const CScenarioFile& file, const CScenarioLabel& label)
{
    std::string name = file.empty() ? caret.file : file.get();
    // May append the extension to name; labelTable is keyed by that resolved name, so this comes
    // before the label lookup.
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
    if (callStack.size() >= MAX_CALL_DEPTH)
        return true;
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

bool CTolvane::refuseDeepCall(const CScriptBlock& block)
{
    if (callStack.size() < MAX_CALL_DEPTH)
        return false;
    reportTagError(1, block, "呼び出しの深さが上限(%zu)に達しました。", MAX_CALL_DEPTH);
    return true;
}

bool CTolvane::returnFromCall()
{
    if (callStack.empty())
        return true;
    CCaret saved = std::move(callStack.back());
    callStack.pop_back();
    restoreCaret(std::move(saved));
    updateTouchHold(caret.status);
    if (inRclickRoutine) {
        // At depth 1 this return ends a call made inside the routine and leaves 0; the next return
        // ends the routine itself.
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

} // namespace tolvane
