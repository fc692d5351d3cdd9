// The Lua host's part that the core uses now: chunks and calls by name.

#include "lua/CLua.h"

#include <lua.h>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

const char* NOT_FOUND = "指定されたfunctionが見つかりません";

TEST(LuaHost, ChunksRunAndTheirErrorsAreKept)
{
    CLua lua(nullptr);
    EXPECT_FALSE(lua.doString("counter = (counter or 0) + 1"));
    EXPECT_FALSE(lua.doString("counter = counter + 1"));
    EXPECT_TRUE(lua.doString("error('no luck')"));
    EXPECT_NE(lua.errorText.find("no luck"), std::string::npos);
    EXPECT_TRUE(lua.doString("this is not lua"));
    EXPECT_FALSE(lua.errorText.empty());
    EXPECT_TRUE(lua.doString("error({})"));
    EXPECT_FALSE(lua.errorText.empty());
    // The text ends at its first zero byte.
    EXPECT_FALSE(lua.doString(std::string("counter = 10\0error('x')", 23)));
    EXPECT_FALSE(lua.doString("assert(counter == 10)"));
}

TEST(LuaHost, FunctionsAreFoundByDottedNameAndGetTheArguments)
{
    CLua lua(nullptr);
    ASSERT_FALSE(lua.doString("a = {b = {}} seen = {}\n"
                              "function a.b.c(engine, args) seen.engine = engine seen.args = args end\n"
                              "function fail() error('inside') end\n"
                              "number = 5"));
    EXPECT_FALSE(lua.callFunction("a.b.c"));
    EXPECT_FALSE(lua.doString("assert(seen.args == nil)"));
    EXPECT_FALSE(lua.callFunction("a.b.c", {{"file", "x.dat"}, {"n", "2"}}));
    EXPECT_FALSE(lua.doString("assert(seen.args.file == 'x.dat' and seen.args.n == '2')"));

    for (const char* name : {"a.x.c", "number", "number.field", "", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(lua.callFunction(name));
        EXPECT_EQ(lua.errorText, NOT_FOUND);
    }
    EXPECT_TRUE(lua.callFunction("fail"));
    EXPECT_NE(lua.errorText.find("inside"), std::string::npos);
    EXPECT_EQ(lua_gettop(lua.getState()), 0);
}

TEST(LuaHost, NoFilterIsSetYet)
{
    CLua lua(nullptr);
    int verdict = 7;
    EXPECT_FALSE(lua.callLogFilter("line", verdict));
    EXPECT_EQ(verdict, 7);
}

} // namespace
