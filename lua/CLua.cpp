#include "lua/CLua.h"

#include "core/CTolvane.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <vector>

namespace tolvane {

namespace {

const char* NOT_FOUND = "指定されたfunctionが見つかりません";

std::string errorValue(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    std::string result = text ? text : "(error object is not a string)";
    lua_pop(L, 1);
    return result;
}

struct CCall {
    const std::vector<std::string>* parts;
    const std::map<std::string, std::string>* arguments;
    bool found = false;
};

// Runs protected: resolves the dotted name from the global table and calls
// what it finds. A value that cannot be indexed raises, like a missing one
// fails.
int resolveAndCall(lua_State* L)
{
    auto* call = static_cast<CCall*>(lua_touserdata(L, 1));
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (const std::string& part : *call->parts) {
        if (!lua_istable(L, -1) && !lua_isuserdata(L, -1))
            return 0;
        lua_pushlstring(L, part.data(), part.size());
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1))
            return 0;
    }
    if (!lua_isfunction(L, -1))
        return 0;
    call->found = true;
    // The engine object takes the first argument slot.
    lua_pushnil(L);
    int count = 1;
    if (!call->arguments->empty()) {
        lua_newtable(L);
        for (const auto& [key, value] : *call->arguments) {
            lua_pushlstring(L, key.data(), key.size());
            lua_pushlstring(L, value.data(), value.size());
            lua_settable(L, -3);
        }
        ++count;
    }
    lua_call(L, count, 0);
    return 0;
}

} // namespace

CLua::CLua(CTolvane* core) : core(core), tagFilter(LUA_NOREF), eventFilter(LUA_NOREF), logFilter(LUA_NOREF)
{
    luaState = luaL_newstate();
    luaL_openlibs(luaState);
}

CLua::~CLua()
{
    lua_close(luaState);
}

bool CLua::doString(const std::string& text)
{
    if (luaL_loadstring(luaState, text.c_str()) || lua_pcall(luaState, 0, 0, 0)) {
        errorText = errorValue(luaState);
        return true;
    }
    return false;
}

bool CLua::callFunction(const std::string& name, const std::map<std::string, std::string>& arguments)
{
    int charset = core ? core->charsetIsUtf8 : getEngineCharset();
    std::vector<std::string> parts;
    splitString(name, ".", parts, charset);
    CCall call{&parts, &arguments};
    if (lua_cpcall(luaState, resolveAndCall, &call)) {
        std::string error = errorValue(luaState);
        // An error before anything was called is an unusable name.
        errorText = call.found ? error : (core ? core->fromUtf8(NOT_FOUND) : NOT_FOUND);
        return true;
    }
    if (!call.found) {
        errorText = core ? core->fromUtf8(NOT_FOUND) : NOT_FOUND;
        return true;
    }
    return false;
}

bool CLua::callFunction(const std::string& name)
{
    return callFunction(name, {});
}

bool CLua::callTagFilter(const CScriptBlock&, int&)
{
    return false;
}

bool CLua::callEventFilter(const CScriptBlock&, int&)
{
    return false;
}

bool CLua::callLogFilter(const std::string&, int&)
{
    return false;
}

void CLua::log(int level, const std::string& text, bool noPrefix)
{
    if (!core || core->debugMode == 0 || level > core->debugLevel)
        return;
    std::string line(core->callStack.size() * 2, ' ');
    if (!noPrefix)
        line += "Lua: ";
    core->outputLog(line + text + "\n");
}

void CLua::warn(int level, const std::string& text)
{
    log(level, core ? core->fromUtf8(text) : text, false);
}

} // namespace tolvane
