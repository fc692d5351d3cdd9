// The persistence reader over arbitrary bytes: it must fail with a Lua
// error or give a value, never read past the string or leave the state
// broken. What it gives is written again, and the state is collected.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstddef>
#include <cstdint>

namespace {

// Restored functions may loop: a count hook ends what runs too long.
void runaway(lua_State* L, lua_Debug*)
{
    luaL_error(L, "runaway");
}

const char* SCRIPT = "local data = ... "
                     "local perms = {[coroutine.yield] = 1, [print] = 2} "
                     "local ok, v = pcall(pluto.unpersist, {coroutine.yield, print}, data) "
                     "if ok then pcall(pluto.persist, perms, v) end "
                     "collectgarbage()";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, luaopen_pluto);
    lua_pushstring(L, LUA_PLUTOLIBNAME);
    lua_call(L, 1, 0);
    lua_sethook(L, runaway, LUA_MASKCOUNT, 1000000);
    if (luaL_loadstring(L, SCRIPT) == 0) {
        lua_pushlstring(L, reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")), size);
        lua_pcall(L, 1, 0, 0);
    }
    lua_close(L);
    return 0;
}
