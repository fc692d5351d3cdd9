/*
 * Turns engine strings and script blocks into Lua values, each push function leaving exactly one
 * new value on top of the stack, and takes error values back off as text. The block table is
 * assembled from the other two push functions.
 */
#include "lua/LuaValues.h"

#include "foundation/CScriptBlock.h"

#include <lua.h>

namespace tolvane {

void pushString(lua_State* L, const std::string& text)
{
    // The length is passed along, so text with zero bytes inside arrives whole.
    lua_pushlstring(L, text.data(), text.size());
}

void pushAttributeTable(lua_State* L, const CScriptBlock& block)
{
    const CScriptBlock::Attributes& attributes = block.getAttributes();
    lua_createtable(L, 0, static_cast<int>(attributes.size()));
    for (const auto& [key, value] : attributes) {
        pushString(L, key);
        pushString(L, value);
        lua_rawset(L, -3);
    }
}

void pushBlockTable(lua_State* L, const CScriptBlock& block)
{
    lua_createtable(L, 0, 3);
    pushString(L, block.getName());
    lua_setfield(L, -2, "command");
    lua_pushinteger(L, block.getLine());
    lua_setfield(L, -2, "line");
    pushAttributeTable(L, block);
    lua_setfield(L, -2, "parameter");
}

std::string popErrorText(lua_State* L)
{
    std::string text;
    int type = lua_type(L, -1);
    // Other types need their own branch because lua_tolstring returns null for them.
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t size = 0;
        const char* bytes = lua_tolstring(L, -1, &size);
        // Copied before the pop, after which Lua may free the string.
        text.assign(bytes, size);
    } else {
        text = std::string("(error object is a ") + lua_typename(L, type) + " value)";
    }
    lua_pop(L, 1);
    return text;
}

} // namespace tolvane
