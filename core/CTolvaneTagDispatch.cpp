#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "core/SecretAttributes.h"
#include "lua/CLua.h"

#include <vector>

namespace tolvane {

namespace {

// Names the parser makes for compiled control flow begin with this byte,
// which scenario text cannot hold.
constexpr char INTERNAL_PREFIX = '\x0b';

bool isInternal(const std::string& name)
{
    return !name.empty() && name[0] == INTERNAL_PREFIX;
}

void appendTraced(std::string& trace, const std::string& tagName, const std::string& key, const std::string& value,
                  char open, char close)
{
    trace += open;
    trace += maskedValue(tagName, key, value);
    trace += close;
}

} // namespace

CTolvaneVariables& CTolvane::localScope()
{
    CTolvaneVariables* scope = variables->currentScope();
    return scope ? *scope : *variables;
}

void CTolvane::executeTag(bool replay, CScriptBlock block)
{
    dispatchTag(replay, block);
}

void CTolvane::dispatchTag(bool replay, CScriptBlock& block)
{
    if (block.getName().empty())
        return;
    // Handlers may rename their copy; the dispatcher keeps its own.
    const std::string name = block.getName();

    // Internal attributes are left alone in a traced run, as the trace
    // leaves them out.
    bool tracing = debugMode != 0 && !replay && !isInternal(name);
    bool writeTrace = tracing && debugLevel >= 3;
    std::string trace;
    // A replayed block was resolved when it was recorded: its values are
    // taken as they stand (a "$" in them is text by now).
    for (auto& [key, value] : block.getAttributes()) {
        if (replay)
            break;
        if (tracing && isInternal(key))
            continue;
        if (writeTrace) {
            trace += ' ';
            trace += key;
            trace += '=';
            appendTraced(trace, name, key, value, '"', '"');
        }
        size_t dollars = value.find_first_not_of('$');
        if (dollars == std::string::npos)
            dollars = value.size();
        if (dollars == 0)
            continue;
        // Each dollar sign evaluates once more: "$name" is the variable's
        // value, "$$name" the value of the expression that value holds.
        value.erase(0, dollars);
        for (size_t i = 0; i < dollars; ++i)
            value = variables->evaluate(value);
        if (writeTrace)
            appendTraced(trace, name, key, value, '(', ')');
    }
    if (writeTrace) {
        int32_t line = block.getLine();
        if (line > 0) {
            log(3, "%s(%d): [%s%s]", caret.file.c_str(), line, name.c_str(), trace.c_str());
        } else if (line < 0) {
            unsigned absolute = 0u - static_cast<uint32_t>(line);
            log(3, "%s(%u): [%s%s]", block.getFile().c_str(), absolute, name.c_str(), trace.c_str());
        } else {
            log(3, "[%s%s]", name.c_str(), trace.c_str());
        }
    }

    // Tags from Lua and replayed tags are not offered to the filter.
    if (!replay && block.getLine() >= 0) {
        int verdict = 0;
        std::shared_ptr<CLua> host = lua;
        if (host->callTagFilter(block, verdict))
            log(1, "[Lua] TagFilter %s: %s", name.c_str(), host->errorText.c_str());
        else if (verdict != 0)
            return;
    }

    // Only the parser's own blocks (line 0) run under an internal name; one
    // written in scenario text or made by Lua is no tag and no macro.
    if (isInternal(name) && block.getLine() != 0) {
        reportTagError(1, block, "未知のタグ、または未定義のマクロです。");
        return;
    }
    auto handler = tagTable.find(name);
    if (handler != tagTable.end()) {
        handler->second(block, replay);
        return;
    }

    // The file added last wins. The list is a copy: loading a macro file
    // runs its Lua, which may change the list.
    const std::vector<std::string> files = macroFiles;
    if (!files.empty() && refuseDeepCall(block))
        return;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        if (call(CScenarioFile(*file), CScenarioLabel(name), false))
            continue;
        CTolvaneVariables& scope = localScope();
        for (const auto& [key, value] : block.getAttributes())
            scope.setString(key, value);
        return;
    }
    reportTagError(1, block, "未知のタグ、または未定義のマクロです。");
}

void CTolvane::reportNotAvailable(const CScriptBlock& block, const std::string& what)
{
    if (what.empty())
        reportTagError(1, block, "このタグはまだ使用できません。");
    else
        reportTagError(1, block, "%sはまだ使用できません。", fromUtf8(what).c_str());
}

} // namespace tolvane
