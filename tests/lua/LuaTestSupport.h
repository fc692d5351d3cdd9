#pragma once

// A core over the core tests' recording fakes with the real Lua host, its
// scenarios from memory and its log captured from the debug console.

#include "tests/core/CoreTestSupport.h"

#include "lua/CLua.h"

#include <lua.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace luatest {

using namespace coretest;

class CLuaServices : public CRecordingServices {
public:
    std::shared_ptr<CLua> createLua(CTolvane* core) override
    {
        made.push_back("lua");
        host = std::make_shared<CLua>(core);
        return host;
    }
    // The files given, else the game's files through the pack layer.
    bool readGameFile(const std::string& name, std::string& data) override
    {
        if (!CRecordingServices::readGameFile(name, data))
            return false;
        return CTolvaneServices::readGameFile(name, data);
    }
    bool gameFileMissing(const std::string& name) override
    {
        return !files.count(name) && CTolvaneServices::gameFileMissing(name);
    }
    std::shared_ptr<CLua> host;
};

using Settings = std::map<std::string, CDynamicVariables::Value>;
using Files = std::map<std::string, std::string>;

inline Settings debugSettings(int32_t mode = 1, int32_t level = 3)
{
    return {{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", mode}, {"ini.DebugLevel", level}};
}

// The core after its first initialize, with "main.iet" as the boot scenario.
struct LuaFixture {
    explicit LuaFixture(Files files = {{"main.iet", "[wait time=1]"}}, Settings settings = debugSettings())
        : settingsScope(std::move(settings))
    {
        services = std::make_shared<CLuaServices>();
        services->files = std::move(files);
        core = std::make_unique<CTolvane>(nullptr, services);
        core->initialize(false);
        console.output.clear();
    }

    CLua& lua() { return *services->host; }

    // Runs body as a Lua function given the engine object, as the tag
    // "calllua" calls one; false on success.
    bool run(const std::string& body)
    {
        if (lua().doString("function test_body(engine)\n" + body + "\nend"))
            return true;
        return lua().callFunction("test_body");
    }
    // tostring of a Lua expression that the engine object is visible to.
    std::string value(const std::string& expression)
    {
        if (run("test_value = tostring(" + expression + ")"))
            return "error: " + lua().errorText;
        lua_State* L = lua().getState();
        lua_getglobal(L, "test_value");
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
    // The console's lines since the last call.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        std::istringstream in(console.output);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        console.output.clear();
        return out;
    }

    SettingsScope settingsScope;
    ConsoleCapture console;
    std::shared_ptr<CLuaServices> services;
    std::unique_ptr<CTolvane> core;
};

} // namespace luatest
