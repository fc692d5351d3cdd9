#include "core/CTolvane.h"

#include "core/script/CTolvaneParser.h"
#include "core/script/CTolvaneVariables.h"
#include "foundation/EngineCharset.h"
#include "foundation/FilePaths.h"
#include "foundation/MultibyteString.h"
#include "lua/CLua.h"
#include "platform/FileSystem.h"
#include "platform/Numbers.h"
#include "platform/OsHelpers.h"

#include <map>
#include <vector>

namespace tolvane {

namespace {

const std::string INDEX_KEY = INDEX_ATTRIBUTE;

int32_t integerAttribute(const CScriptBlock& block, const std::string& key)
{
    return atol32(block.getAttribute(key).c_str());
}

// The plug-in's native path when it names a file inside the game folder
// (relative, no ".." step, no drive), else empty: a scenario must not make
// the engine load code from anywhere else.
std::string gameFolderLibrary(const std::string& module, int charset)
{
    if (module.empty() || isAbsolutePath(module))
        return std::string();
    std::string native = toNativePath(module, charset);
    if (native.empty() || native.front() == '/' || native.find(':') != std::string::npos)
        return std::string();
    size_t start = 0;
    while (start <= native.size()) {
        size_t end = native.find('/', start);
        if (end == std::string::npos)
            end = native.size();
        if (native.compare(start, end - start, "..") == 0)
            return std::string();
        start = end + 1;
    }
    // Resolved in the plug-in folder, whatever the current directory is.
    return native;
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

void CTolvane::tagTag(CScriptBlock& block, bool replay)
{
    std::vector<std::string> items;
    splitStringWithEscapes(block.getAttribute("data"), ",", "\\", items, getEngineCharset());
    if (items.empty() || items.size() % 2 == 0) {
        reportTagError(1, block, "パラメータが不正です。");
        return;
    }
    CScriptBlock built(items[0], 0);
    for (size_t i = 1; i + 1 < items.size(); i += 2)
        built.setAttribute(items[i], items[i + 1]);
    executeTag(replay, std::move(built));
}

void CTolvane::tagStop(CScriptBlock&, bool)
{
    playAppearanceTweens();
    // The entry action autosaves unless skipping; nothing while locked.
    setStatus(STATUS_STOP);
    if (stopByStop)
        setAutoMode(false, false);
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

void CTolvane::tagExit(CScriptBlock&, bool)
{
    setStatus(STATUS_EXIT);
}

void CTolvane::tagCalllua(CScriptBlock& block, bool)
{
    std::shared_ptr<CLua> host = lua;
    if (host->callFunction(block.getAttribute("function"),
                           std::map<std::string, std::string>(block.getAttributes().begin(),
                                                              block.getAttributes().end())))
        reportTagError(1, block, "%s", host->errorText.c_str());
}

void CTolvane::tagCallnative(CScriptBlock& block, bool)
{
    std::string text;
    std::string library = gameFolderLibrary(block.getAttribute("module"), getEngineCharset());
    if (!library.empty())
        text = callNativeFunction(library, block.getAttribute("method"), block.getAttribute("param"));
    variables->setString(block.getAttribute("result"), text);
}

} // namespace tolvane
