// The persistence reader over arbitrary bytes: it must fail with a Lua
// error or give a value, never read past the string or leave the state
// broken. What it gives is used as a script would use it (tables indexed
// and walked, functions called, coroutines resumed) within an instruction
// and memory budget, written again, and the state is collected.
//
// An input that starts with 'R' is a recipe, so that deep chains need no
// megabytes of corpus: 'R', a 24-bit repeat count, 16-bit prefix and
// middle lengths (all little-endian), then the prefix, the middle and the
// rest; the data is the prefix, the middle repeated, then the rest.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t MEMORY_LIMIT = 512u << 20;
constexpr size_t RECIPE_LIMIT = 8u << 20;
constexpr int HOOK_STEP = 1000;
constexpr long STEP_BUDGET = 4000; // hook calls: four million instructions

struct Budget {
    size_t used = 0;
    long steps = 0;
};
Budget* g_budget = nullptr;

// The state's memory within a limit: a restored function may ask for more
// than the machine has.
void* allocate(void* ud, void* block, size_t oldSize, size_t newSize)
{
    auto* budget = static_cast<Budget*>(ud);
    if (newSize == 0) {
        budget->used -= oldSize;
        std::free(block);
        return nullptr;
    }
    if (newSize > oldSize && newSize - oldSize > MEMORY_LIMIT - budget->used)
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown)
        budget->used = budget->used - oldSize + newSize;
    return grown;
}

// Every coroutine restored inherits the hook; once the budget is spent,
// whatever runs is stopped again at its next step.
void runaway(lua_State* L, lua_Debug*)
{
    if (++g_budget->steps > STEP_BUDGET)
        luaL_error(L, "runaway");
}

int nothing(lua_State*)
{
    return 0;
}

std::string expand(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    if (size < 8 || data[0] != 'R')
        return std::string(bytes, size);
    size_t count = data[1] | (size_t(data[2]) << 8) | (size_t(data[3]) << 16);
    size_t prefix = data[4] | (size_t(data[5]) << 8);
    size_t middle = data[6] | (size_t(data[7]) << 8);
    size_t body = size - 8;
    prefix = prefix < body ? prefix : body;
    middle = middle < body - prefix ? middle : body - prefix;
    if (middle > 0 && count > RECIPE_LIMIT / middle)
        count = RECIPE_LIMIT / middle;
    std::string out(bytes + 8, prefix);
    out.reserve(prefix + middle * count + (body - prefix - middle));
    for (size_t i = 0; i < count; ++i)
        out.append(bytes + 8 + prefix, middle);
    out.append(bytes + 8 + prefix + middle, body - prefix - middle);
    return out;
}

// The restored value and what it leads to, breadth first, up to a number
// of values; every use is protected on its own.
const char* SCRIPT = R"(
local data, yield, noop = ...
local ok, v = pcall(pluto.unpersist, {yield, noop}, data)
if not ok then return end
local perms = {[yield] = 1, [noop] = 2}
local queue, seen, n = {v}, {}, 1
local function push(x)
  if x ~= nil and x == x and n < 64 and not seen[x] then
    seen[x] = true
    n = n + 1
    queue[n] = x
  end
end
local i = 0
while i < n do
  i = i + 1
  local x = queue[i]
  local t = type(x)
  if t == 'table' then
    pcall(function() for k, value in pairs(x) do push(k) push(value) end end)
    pcall(function() push(x[1]) push(x.x) push(#x) end)
    push(getmetatable(x))
  elseif t == 'function' then
    pcall(function(...) push(x(...)) end, 1, 'a', x)
    pcall(function() push(coroutine.wrap(x)()) end)
  elseif t == 'thread' then
    for round = 1, 3 do
      pcall(function() local _, r = coroutine.resume(x, round, x) push(r) end)
    end
  elseif t == 'userdata' then
    pcall(function() push(x.x) end)
    pcall(tostring, x)
    push(getmetatable(x))
  end
end
pcall(pluto.persist, perms, v)
collectgarbage()
)";

int appendChunk(lua_State*, const void* bytes, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

// The script compiled once: every input loads its bytecode instead of
// parsing it again.
const std::string& compiledScript()
{
    static const std::string chunk = [] {
        std::string out;
        lua_State* L = luaL_newstate();
        if (luaL_loadstring(L, SCRIPT) == 0)
            lua_dump(L, appendChunk, &out);
        lua_close(L);
        return out;
    }();
    return chunk;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input = expand(data ? data : reinterpret_cast<const uint8_t*>(""), size);
    Budget budget;
    g_budget = &budget;
    lua_State* L = lua_newstate(allocate, &budget);
    if (!L)
        return 0;
    luaL_openlibs(L);
    lua_pushcfunction(L, luaopen_pluto);
    lua_pushstring(L, LUA_PLUTOLIBNAME);
    lua_call(L, 1, 0);
    // Restored code runs with these globals: nothing that reaches outside
    // the state, and no bytecode loader (its own faults are not ours).
    for (const char* name : {"os", "io", "package", "debug", "require", "module", "dofile", "loadfile", "load",
                             "loadstring", "print"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_sethook(L, runaway, LUA_MASKCOUNT, HOOK_STEP);
    const std::string& script = compiledScript();
    if (luaL_loadbuffer(L, script.data(), script.size(), "=exercise") == 0) {
        lua_pushlstring(L, input.data(), input.size());
        lua_getglobal(L, "coroutine");
        lua_getfield(L, -1, "yield");
        lua_remove(L, -2);
        lua_pushcfunction(L, nothing);
        lua_pcall(L, 3, 0, 0);
    }
    lua_sethook(L, nullptr, 0, 0);
    lua_close(L);
    g_budget = nullptr;
    return 0;
}
