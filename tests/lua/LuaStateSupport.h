#pragma once

// A bare Lua state of our build with its libraries and "pluto", for the
// tests of the Lua library itself.

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <string>

namespace luatest {

struct State {
    lua_State* L = luaL_newstate();
    State()
    {
        luaL_openlibs(L);
        lua_pushcfunction(L, luaopen_pluto);
        lua_pushstring(L, LUA_PLUTOLIBNAME);
        lua_call(L, 1, 0);
    }
    ~State() { lua_close(L); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Runs a chunk; gives tostring of its first result (all its bytes), or
    // "error: " and the message.
    std::string run(const std::string& code)
    {
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 1, 0)) {
            std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return "error: " + e;
        }
        lua_getglobal(L, "tostring");
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        size_t n;
        const char* r = lua_tolstring(L, -1, &n);
        std::string out(r, n);
        lua_pop(L, 1);
        return out;
    }
};

} // namespace luatest
