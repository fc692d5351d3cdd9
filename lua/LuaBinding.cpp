/*
 * Builds the Lua class from a table of methods and routes script calls to the host. Each method
 * becomes a closure over its table line, and all of them share dispatchMethod, which checks the
 * object, the argument count and the host before it hands over to CLua::invokeMethod. Engine
 * objects find the methods through the "__index" of a metatable stored in Lua's registry, so
 * registerEngineClass has to run before pushNewEngineObject.
 */
#include "lua/LuaBinding.h"

#include "lua/CLua.h"

#include <lauxlib.h>
#include <lua.h>

namespace tolvane {

namespace {

struct CEngineObject {
    CLua* host;
};

const char* ENGINE_OBJECT_TEXT = "Engine Object";

// Upvalue 1: the method's line of the table.
int dispatchMethod(lua_State* L)
{
    const auto* method = static_cast<const LuaMethod*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Raises a Lua error if the first value is not an engine object, as when a script writes
    // object.name() with a dot instead of a colon.
    auto* object = static_cast<CEngineObject*>(luaL_checkudata(L, 1, ENGINE_CLASS_NAME));
    // The object itself counts in lua_gettop: object:name(5) has top 2, giving one argument. An
    // explicit nil counts as an argument too.
    if (lua_gettop(L) - 1 != method->arguments) {
        return luaL_error(L, "%s:%s takes %s", ENGINE_CLASS_NAME, method->name,
                          method->arguments == 0 ? "no argument" : "exactly one argument");
    }
    if (!object->host)
        return luaL_error(L, "%s:%s: the engine object belongs to no engine", ENGINE_CLASS_NAME, method->name);
    return object->host->invokeMethod(L, *method);
}

int engineObjectText(lua_State* L)
{
    luaL_checkudata(L, 1, ENGINE_CLASS_NAME);
    lua_pushstring(L, ENGINE_OBJECT_TEXT);
    return 1;
}

// CLua(): argument 1 is the class table itself.
int constructUnbound(lua_State* L)
{
    // Lua passes the called table to "__call" first, so CLua() arrives with a top of 1 and CLua(7)
    // with 2.
    if (lua_gettop(L) != 1)
        return luaL_error(L, "%s takes no argument", ENGINE_CLASS_NAME);
    pushNewEngineObject(L, nullptr);
    return 1;
}

} // namespace

void registerEngineClass(lua_State* L, const LuaMethod* methods, size_t count)
{
    lua_newtable(L);
    for (size_t i = 0; i < count; ++i) {
        // Lua takes only a non-const pointer; dispatchMethod reads it back as const, so the line
        // is not modified.
        lua_pushlightuserdata(L, const_cast<LuaMethod*>(&methods[i]));
        lua_pushcclosure(L, dispatchMethod, 1);
        lua_setfield(L, -2, methods[i].name);
    }
    // The class table can be called like a constructor.
    lua_newtable(L);
    lua_pushcfunction(L, constructUnbound);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);

    luaL_newmetatable(L, ENGINE_CLASS_NAME);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, engineObjectText);
    lua_setfield(L, -2, "__tostring");
    // Pops only the stack's reference, since the registry keeps the metatable under the class
    // name. The class table is on top again for lua_setglobal.
    lua_pop(L, 1);

    lua_setglobal(L, ENGINE_CLASS_NAME);
}

void pushNewEngineObject(lua_State* L, CLua* host)
{
    auto* object = static_cast<CEngineObject*>(lua_newuserdata(L, sizeof(CEngineObject)));
    object->host = host;
    luaL_getmetatable(L, ENGINE_CLASS_NAME);
    lua_setmetatable(L, -2);
}

} // namespace tolvane
