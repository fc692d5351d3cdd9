#include "core/CTolvane.h"

#include "core/script/CTolvaneParser.h"
#include "platform/Numbers.h"

namespace tolvane {

namespace {

const std::string INDEX_KEY = INDEX_ATTRIBUTE;

int32_t integerAttribute(const CScriptBlock& block, const std::string& key)
{
    return atol32(block.getAttribute(key).c_str());
}

} // namespace

void CTolvane::tagNoOp(CScriptBlock&, bool)
{
    // "lua" blocks ran when their file was loaded; the others are for
    // platforms this engine does not run on.
}

void CTolvane::tagInternalGoto(CScriptBlock& block, bool)
{
    // Out of range is the end of the file, which the runner sees.
    caret.index = integerAttribute(block, INDEX_KEY);
}

void CTolvane::tagIf(CScriptBlock& block, bool)
{
    // A false condition goes to the block after the branch (or the loop).
    if (integerAttribute(block, "estimate") == 0)
        caret.index = integerAttribute(block, INDEX_KEY);
}

void CTolvane::tagJump(CScriptBlock& block, bool)
{
    if (jump(CScenarioFile(block.getAttribute("file")), CScenarioLabel(block.getAttribute("label"))))
        reportTagError(1, block, "指定された場所は見つかりません。");
}

void CTolvane::tagCall(CScriptBlock& block, bool)
{
    if (refuseDeepCall(block))
        return;
    if (call(CScenarioFile(block.getAttribute("file")), CScenarioLabel(block.getAttribute("label")), false))
        reportTagError(1, block, "指定された場所は見つかりません。");
}

void CTolvane::tagReturn(CScriptBlock&, bool)
{
    // Returning from the outermost level ends the game.
    if (returnFromCall())
        setStatus(STATUS_EXIT);
}

} // namespace tolvane
