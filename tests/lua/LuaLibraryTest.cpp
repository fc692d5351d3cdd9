// Our Lua build: conversions of the original 32-bit engine, errors that
// unwind C++ frames, and Debian's LuaSocket linked against it.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

// Declared by hand with C linkage so that the name matches the symbol in the C library.
extern "C" int luaopen_socket_core(lua_State* L);

namespace {

struct State {
    // The member initializer runs before the constructor's body, so the state exists when the
    // libraries are opened.
    lua_State* L = luaL_newstate();
    State() { luaL_openlibs(L); }
    ~State() { lua_close(L); }
    // Runs a chunk and gives tostring of its result, or the error text.
    std::string run(const std::string& code)
    {
        // The wrapping function lets a case use several statements, such as a local and then a
        // return, while tostring gets the value.
        std::string wrapped = "return tostring((function() " + code + " end)())";
        // Loading and running both leave their error message on top of the stack, so one branch
        // can handle either.
        if (luaL_loadstring(L, wrapped.c_str()) || lua_pcall(L, 0, 1, 0)) {
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + e;
        }
        // The text is copied before the pop, because Lua may free the string once it is off the
        // stack.
        std::string r = lua_tostring(L, -1);
        lua_pop(L, 1);
        return r;
    }
};

TEST(LuaLibrary, NumbersBecomeIntegersRoundingHalfToEven)
{
    // Exact halves go to the even neighbour, and 2147483646.5 shows it at the edge of the range.
    // The value just under 0.5 catches a shortcut of adding 0.5 and cutting off, whose sum would
    // round up to 1. Numbers outside the range stop at INT_MAX or INT_MIN.
    struct Case {
        double in;
        lua_Integer out;
    } cases[] = {
        {1.5, 2}, {2.5, 2}, {3.5, 4}, {-1.5, -2}, {-2.5, -2}, {0.49999999999999994, 0},
        {2.4, 2}, {2.6, 3}, {-0.5, 0}, {1e10, INT_MAX}, {-1e10, INT_MIN},
        {2147483647.0, INT_MAX}, {2147483646.5, 2147483646}, {-2147483648.0, INT_MIN},
        {HUGE_VAL, INT_MAX}, {-HUGE_VAL, INT_MIN},
    };
    State s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        lua_pushnumber(s.L, c.in);
        EXPECT_EQ(lua_tointeger(s.L, -1), c.out);
        lua_pop(s.L, 1);
    }
    lua_pushnumber(s.L, NAN);
    EXPECT_EQ(lua_tointeger(s.L, -1), INT_MIN); // the x87 "integer indefinite"
    lua_pop(s.L, 1);
}

TEST(LuaLibrary, StringFunctionsSeeTheRoundedIndex)
{
    State s;
    // An index of 1.5 acts as 2 and 2.5 as 2 also, so sub(1.5) of 'abc' is bc, and concat from 1.5
    // gives '2,3' with length 3. A table key is not rounded: t[1.5] is stored under 1.5 and t[2]
    // stays nil.
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"return ('abc'):sub(1.5)", "bc"},
        {"return ('abcdef'):sub(2.5)", "bcdef"},
        {"return ('abcdef'):sub(3.5)", "def"},
        {"return ('abcdef'):sub(1, 2.5)", "ab"},
        {"return ('x'):rep(2.5)", "xx"},
        {"return string.char(65.5, 66.5)", "BB"},
        {"return ('abc'):byte(1.5)", "98"},
        {"local t = {} t[1.5] = 'a' return tostring(t[2])", "nil"},
        {"return #table.concat({1,2,3}, ',', 1.5)", "3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.run(c.code), c.result) << c.code;
}

struct Guard {
    // The destructor sets the flag this points to. A longjmp out of the frame would skip it, so
    // the flag tells real C++ unwinding from a plain jump.
    bool* flag;
    ~Guard() { *flag = true; }
};
// It is global because a function called by Lua gets nothing but the state. Each part of the test
// clears it first.
bool g_unwound = false;

int raiser(lua_State* L)
{
    Guard g{&g_unwound};
    return luaL_error(L, "raised with a C++ object alive");
}

// Calls its argument with a C++ object alive.
int guardedCall(lua_State* L)
{
    // The call below is not protected, so an error raised in the Lua function has to pass through
    // this frame while the guard is alive.
    Guard g{&g_unwound};
    lua_pushvalue(L, 1);
    lua_call(L, 0, 0);
    return 0;
}

TEST(LuaLibrary, ErrorsUnwindCppFrames)
{
    State s;
    g_unwound = false;
    lua_pushcfunction(s.L, raiser);
    EXPECT_NE(lua_pcall(s.L, 0, 0, 0), 0);
    EXPECT_TRUE(g_unwound);
    EXPECT_NE(std::string(lua_tostring(s.L, -1)).find("raised with"), std::string::npos);
    lua_pop(s.L, 1);

    // Thrown deep in the interpreter, across its frames and the C++ one
    // between them, and caught by a pcall in Lua.
    g_unwound = false;
    lua_register(s.L, "guardedcall", guardedCall);
    // The frames stack up as pcall, Lua function, guardedCall, Lua function, and the innermost
    // indexes nil. The pcall must get the usual message with its line, which shows that the
    // interpreter's own state came through the unwinding.
    const std::string result = s.run("local ok, e = pcall(function() guardedcall(function() local t = nil; return t.x end) end)"
                                     " return tostring(ok) .. ' ' .. e");
    // rfind with start position 0 can only match at the front, so this is a test for the prefix.
    EXPECT_EQ(result.rfind("false ", 0), 0u) << result;
    EXPECT_NE(result.find(":1: attempt to index local 't' (a nil value)"), std::string::npos) << result;
    EXPECT_TRUE(g_unwound);
}

TEST(LuaLibrary, LuaSocketRunsInOurState)
{
    State s;
    // The opener is called with the module name as its argument, as require would do, and its
    // result becomes the global socket.
    lua_pushcfunction(s.L, luaopen_socket_core);
    lua_pushstring(s.L, "socket.core");
    ASSERT_EQ(lua_pcall(s.L, 1, 1, 0), 0) << lua_tostring(s.L, -1);
    lua_setglobal(s.L, "socket");
    EXPECT_EQ(s.run("return type(socket.gettime())"), "number");
    EXPECT_EQ(s.run("return socket.gettime() > 1.7e9"), "true");
    EXPECT_EQ(s.run("return type(socket._VERSION)"), "string");
}

} // namespace
