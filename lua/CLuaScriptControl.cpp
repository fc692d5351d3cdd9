// The engine object's methods that drive the scenario: tags, expressions,
// filters, handler names, the execution context and debugging aids.

#include "lua/CLua.h"

#include "core/CTolvane.h"
#include "core/script/CTolvaneVariables.h"
#include "lua/LuaValues.h"

#include <lua.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace tolvane {

namespace {

// Gives scenario scripts control over the core: they run or queue tags, evaluate expressions,
// install filters and handler names, and read or change the execution context. Each method takes
// its one argument from stack index 2, checks its Lua type before touching the core, and returns
// the number of results it pushed. Tables are walked pair by pair and only string keys of the
// expected value type count, except that tags also take their name from entry 1. Most state lives
// in the core's caret, which the status, stack, queue and skip methods share, so a change made by
// one shows up in the others.
const char* SCRIPT_BLOCK_NOT_FOUND = "getScriptBlockの引数が不正です。指定されたファイルまたはブロックは見つかりません";
const char* SCRIPT_SIZE_NOT_FOUND = "getScriptSizeの引数が不正です。指定されたファイルは見つかりません";
const char* DEBUG_SKIP_NO_TARGET =
    "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください";

// The method's one argument.
constexpr int ARGUMENT = 2;

// The view points into Lua's own string, so it holds only while the value stays on the stack or
// otherwise reachable; callers copy it before popping. They also check for LUA_TSTRING first,
// because lua_tolstring turns a number into a string in place.
std::string_view toView(lua_State* L, int index)
{
    size_t size = 0;
    const char* bytes = lua_tolstring(L, index, &size);
    return std::string_view(bytes, size);
}

int32_t toInteger(lua_State* L, int index)
{
    return static_cast<int32_t>(lua_tointeger(L, index));
}

// A number as a tag attribute: single precision, then rounded down.
std::string attributeNumber(lua_Number number)
{
    // The narrowing to float comes first and can itself round up: 2.7 gives "2" and -2.5 gives
    // "-3", but 2.99999999 becomes 3.0f and gives "3". Above 2^24 odd integers are lost, so
    // 16777217 gives "16777216".
    double value = std::floor(static_cast<float>(number));
    if (std::isnan(value))
        return "0";
    // Casting an out-of-range double to int32_t is undefined, so both ends are clamped before the
    // cast; infinities end here too.
    if (value <= std::numeric_limits<int32_t>::min())
        return std::to_string(std::numeric_limits<int32_t>::min());
    if (value >= std::numeric_limits<int32_t>::max())
        return std::to_string(std::numeric_limits<int32_t>::max());
    return std::to_string(static_cast<int32_t>(value));
}

// Calls visit(key, valueType) for every pair of the table at index whose key
// is a string; the value is on top of the stack meanwhile.
template <class Visit>
void forEachStringKey(lua_State* L, int index, Visit&& visit)
{
    // index must be absolute, since the pushed key and value would shift a negative one. visit
    // must leave the stack as it found it and add no new keys to the table, or lua_next loses its
    // place.
    lua_pushnil(L);
    while (lua_next(L, index)) {
        // The key's type is tested without converting it: turning a numeric key into a string in
        // place would break the next lua_next.
        if (lua_type(L, -2) == LUA_TSTRING)
            visit(toView(L, -2), lua_type(L, -1));
        // Drops the value only; the key stays as the starting point for the next step.
        lua_pop(L, 1);
    }
}

} // namespace

bool CLua::tableToBlock(lua_State* L, CScriptBlock& block)
{
    int type = lua_type(L, ARGUMENT);
    if (type != LUA_TSTRING && type != LUA_TTABLE)
        return true;
    block.setLine(-1);
    std::string chunk;
    int line = 0;
    if (core->debugMode != 0 && findCaller(chunk, line) && chunk.starts_with('@')) {
        block.setLine(-line);
        block.setFile(chunk.substr(1));
    }
    if (type == LUA_TSTRING) {
        block.setName(std::string(toView(L, ARGUMENT)));
        return false;
    }
    lua_pushnil(L);
    while (lua_next(L, ARGUMENT)) {
        int keyType = lua_type(L, -2);
        int valueType = lua_type(L, -1);
        // The numeric key 1 carries the tag name and string keys carry attributes, so {"wait",
        // time=2.7, skip=true} becomes the tag "wait" with time "2". The boolean is dropped
        // silently, as is any other pair that fits none of the three cases.
        if (keyType == LUA_TNUMBER && lua_tonumber(L, -2) == 1 && valueType == LUA_TSTRING) {
            block.setName(std::string(toView(L, -1)));
        } else if (keyType == LUA_TSTRING && valueType == LUA_TNUMBER) {
            block.setAttribute(std::string(toView(L, -2)), attributeNumber(lua_tonumber(L, -1)));
        } else if (keyType == LUA_TSTRING && valueType == LUA_TSTRING) {
            block.setAttribute(std::string(toView(L, -2)), std::string(toView(L, -1)));
        }
        lua_pop(L, 1);
    }
    return false;
}

int CLua::tag(lua_State* L)
{
    CScriptBlock block;
    if (tableToBlock(L, block))
        return badArgument("tag");
    // Handed to the core within this call, whereas enqueueTag only stores its block in the caret.
    core->executeTag(false, std::move(block));
    return 0;
}

int CLua::enqueueTag(lua_State* L)
{
    CScriptBlock block;
    if (tableToBlock(L, block))
        return badArgument("tag");
    // Appending keeps the tags in the order of the calls; getScriptStack shows this same queue as
    // reservedCommands.
    core->caret.reservedTags.push_back(std::move(block));
    return 0;
}

int CLua::var(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("var");
    // The argument stays on the stack during the evaluation, which keeps the view valid without a
    // copy.
    pushString(L, core->variables->evaluate(toView(L, ARGUMENT)));
    return 1;
}

int CLua::replaceFilter(lua_State* L, int& filter, int type, const char* method)
{
    // A wrong type leaves the filter already installed in place. nil is a wrong type too, so a
    // script can replace a filter here but not clear it.
    if (lua_type(L, ARGUMENT) != type)
        return badArgument(method);
    setReference(filter, L, ARGUMENT);
    return 0;
}

int CLua::setTagFilter(lua_State* L)
{
    // Unlike the other two filters this one is a table, because the filter function is looked up
    // per tag.
    return replaceFilter(L, tagFilter, LUA_TTABLE, "setTagFilter");
}

int CLua::setEventFilter(lua_State* L)
{
    return replaceFilter(L, eventFilter, LUA_TFUNCTION, "setEventFilter");
}

int CLua::setLogFilter(lua_State* L)
{
    return replaceFilter(L, logFilter, LUA_TFUNCTION, "setLogFilter");
}

int CLua::setEventHandler(lua_State* L)
{
    if (!lua_istable(L, ARGUMENT))
        return badArgument("setEventHandler");
    // Handlers are kept as name strings, not as function references. onClickWait and onClickWaitIn
    // write the same slot; when a table has both, the one lua_next visits last wins, and that
    // order is unspecified. Handlers the table does not mention keep their names.
    const std::pair<const char*, std::string*> slots[] = {
        {"onEnterFrame", &core->luaOnEnterFrame},     {"onClickWait", &core->luaOnClickWaitIn},
        {"onClickWaitIn", &core->luaOnClickWaitIn},   {"onClickWaitOut", &core->luaOnClickWaitOut},
        {"onSave", &core->luaOnSave},                 {"onLoad", &core->luaOnLoad},
        {"onInputEvent", &core->luaOnInputEvent},     {"onDebugSkipOut", &core->luaOnDebugSkipOut},
    };
    forEachStringKey(L, ARGUMENT, [&](std::string_view key, int valueType) {
        if (valueType != LUA_TSTRING)
            return;
        for (const auto& [name, slot] : slots) {
            if (key == name)
                *slot = std::string(toView(L, -1));
        }
    });
    return 0;
}

int CLua::getScriptStatus(lua_State* L)
{
    lua_pushinteger(L, core->caret.status);
    return 1;
}

int CLua::setScriptStatus(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TNUMBER)
        return badArgument("setScriptStatus");
    // No entry action, and also out of the locked status.
    core->caret.setStatus(static_cast<STATUS>(toInteger(L, ARGUMENT)));
    return 0;
}

int CLua::getScriptWaitReason(lua_State* L)
{
    const CCaret& caret = core->caret;
    // Each active wait adds its own key, so several can appear together and an empty table means
    // that none of these waits is set.
    lua_newtable(L);
    // A deadline of 0x80000010 reaches the script as 16.
    if (caret.waitTime) {
        // On the scale of the clock that now() reports, bit 31 cleared.
        lua_pushinteger(L, static_cast<int32_t>(caret.deadline & 0x7FFFFFFFu));
        lua_setfield(L, -2, "time");
    }
    if (caret.waitTextTween) {
        lua_pushinteger(L, 1);
        lua_setfield(L, -2, "textTween");
    }
    if (caret.waitTextClearTween) {
        lua_pushinteger(L, 1);
        lua_setfield(L, -2, "textClearTween");
    }
    if (caret.waitSound) {
        pushString(L, caret.waitSoundChannel);
        lua_setfield(L, -2, "sound");
    }
    if (caret.waitVideo) {
        pushString(L, caret.waitVideoLayer);
        lua_setfield(L, -2, "video");
    }
    return 1;
}

int CLua::getScriptStack(lua_State* L)
{
    // Leaves one new table on the stack, which the caller then stores with lua_rawseti. firstIndex
    // is the key of the first queued tag.
    auto pushContext = [L](const CCaret& context, int firstIndex) {
        lua_createtable(L, 0, 3);
        pushString(L, context.file);
        lua_setfield(L, -2, "file");
        lua_pushinteger(L, context.index);
        lua_setfield(L, -2, "index");
        lua_createtable(L, static_cast<int>(context.reservedTags.size()), 0);
        int n = firstIndex;
        for (const CScriptBlock& block : context.reservedTags) {
            pushBlockTable(L, block);
            lua_rawseti(L, -2, n++);
        }
        lua_setfield(L, -2, "reservedCommands");
    };
    // Saved contexts come first in call stack order and the current one last: with two saved
    // contexts it sits at index 3.
    lua_createtable(L, static_cast<int>(core->callStack.size()) + 1, 0);
    int n = 1;
    for (const CCaret& saved : core->callStack) {
        pushContext(saved, 1);
        lua_rawseti(L, -2, n++);
    }
    // Scripts know the current context's queue from index 0.
    pushContext(core->caret, 0);
    lua_rawseti(L, -2, n);
    return 1;
}

int CLua::setScriptStack(lua_State* L)
{
    if (!lua_istable(L, ARGUMENT))
        return badArgument("setScriptStack");
    // Takes the table of a single context, not the array that getScriptStack returns. A missing
    // key leaves its caret field unchanged, and reservedCommands is ignored.
    forEachStringKey(L, ARGUMENT, [&](std::string_view key, int valueType) {
        if (key == "file" && valueType == LUA_TSTRING)
            core->caret.file = std::string(toView(L, -1));
        else if (key == "index" && valueType == LUA_TNUMBER)
            core->caret.index = toInteger(L, -1);
    });
    return 0;
}

int CLua::getScriptBlock(lua_State* L)
{
    if (!lua_istable(L, ARGUMENT)) {
        // The count returned by badArgument is discarded, since every path of this method hands
        // back a table; a script can index the result without testing for nil.
        badArgument("getScriptBlock");
        lua_newtable(L);
        return 1;
    }
    std::string file;
    int32_t index = 0;
    forEachStringKey(L, ARGUMENT, [&](std::string_view key, int valueType) {
        if (key == "file" && valueType == LUA_TSTRING)
            file = std::string(toView(L, -1));
        else if (key == "index" && valueType == LUA_TNUMBER)
            index = toInteger(L, -1);
    });
    // A missing file means the caret's current one, but a missing index means block 0, not the
    // caret's position.
    if (file.empty())
        file = core->caret.file;
    const CScriptBlock* block = nullptr;
    // loadScenario returns true on failure, so blocks are looked up only in a scenario that
    // loaded. Either failure leaves block null and ends in the same warning.
    if (!core->loadScenario(file))
        block = core->getBlock(file, index);
    if (!block) {
        warn(1, SCRIPT_BLOCK_NOT_FOUND);
        lua_newtable(L);
        return 1;
    }
    pushBlockTable(L, *block);
    return 1;
}

int CLua::getScriptSize(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("getScriptSize");
    std::string file(toView(L, ARGUMENT));
    if (file.empty())
        file = core->caret.file;
    if (core->loadScenario(file)) {
        warn(1, SCRIPT_SIZE_NOT_FOUND);
        // No result on failure, so the script sees nil, unlike getScriptBlock with its empty
        // table.
        return 0;
    }
    lua_pushinteger(L, core->getBlockCount(file));
    return 1;
}

int CLua::debug(lua_State* L)
{
    // Tested before the argument, so with debug mode off even a malformed call passes without a
    // report.
    if (core->debugMode == 0)
        return 0;
    int type = lua_type(L, ARGUMENT);
    if (type == LUA_TSTRING) {
        log(0, std::string(toView(L, ARGUMENT)), false);
        return 0;
    }
    if (type != LUA_TTABLE)
        return badArgument("debug");
    int level = 0;
    std::string data;
    bool raw = false;
    bool valid = true;
    lua_pushnil(L);
    while (lua_next(L, ARGUMENT)) {
        int keyType = lua_type(L, -2);
        int valueType = lua_type(L, -1);
        // A key that is not a string becomes an empty view, which matches no option and so makes
        // the call invalid.
        std::string_view key = keyType == LUA_TSTRING ? toView(L, -2) : std::string_view();
        if (key == "level" && valueType == LUA_TNUMBER)
            level = toInteger(L, -1);
        else if (key == "data" && valueType == LUA_TSTRING)
            data = std::string(toView(L, -1));
        else if (key == "raw" && valueType == LUA_TBOOLEAN)
            raw = lua_toboolean(L, -1) != 0;
        else
            valid = false;
        lua_pop(L, 1);
    }
    // One unknown key or wrongly typed value rejects the whole call: {level="1", data="x"} logs no
    // data, while {level=1, data="x", raw=true} logs "x" at level 1 without the position prefix.
    if (!valid)
        return badArgument("debug");
    log(level, data, raw);
    return 0;
}

int CLua::debugSkip(lua_State* L)
{
    if (!lua_istable(L, ARGUMENT))
        return badArgument("debugSkip");
    // Optionals keep an explicit 0 apart from an absent key, as block 0 is a valid target.
    std::optional<int32_t> index;
    std::optional<int32_t> line;
    std::string label;
    forEachStringKey(L, ARGUMENT, [&](std::string_view key, int valueType) {
        if (key == "index" && valueType == LUA_TNUMBER)
            index = toInteger(L, -1);
        else if (key == "line" && valueType == LUA_TNUMBER)
            line = toInteger(L, -1);
        else if (key == "label" && valueType == LUA_TSTRING)
            label = std::string(toView(L, -1));
    });
    const std::string& file = core->caret.file;
    std::optional<int32_t> target = index;
    if (!target && line) {
        int32_t count = core->getBlockCount(file);
        for (int32_t i = 0; i < count && !target; ++i) {
            if (core->getBlock(file, i)->getLine() == *line)
                target = i;
        }
    }
    // Also reached when a line was given but no block has it, so the label serves as a fallback.
    if (!target && !label.empty()) {
        auto labels = core->labelTable.find(file);
        if (labels != core->labelTable.end()) {
            auto it = labels->second.find(label);
            if (it != labels->second.end())
                target = it->second;
        }
    }
    if (!target) {
        warn(1, DEBUG_SKIP_NO_TARGET);
        return 0;
    }
    // Only records the target; the skip itself does not happen in this method.
    core->debugSkipTarget = *target;
    return 0;
}

int CLua::setHttpResponse(lua_State* L)
{
    if (lua_type(L, ARGUMENT) != LUA_TSTRING)
        return badArgument("setHttpResponse");
    // The reply shares its string with the last Lua error, so a later failure that stores its text
    // there replaces it.
    errorText = std::string(toView(L, ARGUMENT));
    return 0;
}

} // namespace tolvane
