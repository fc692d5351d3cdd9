#pragma once

// A booted core over the recording fakes with the error log on, and blocks
// written as a name and attribute pairs.

#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace tagtest {

using namespace coretest;
using Attributes = std::initializer_list<std::pair<std::string, std::string>>;

inline CScriptBlock makeBlock(const std::string& name, Attributes attributes, int32_t line = 0)
{
    CScriptBlock block(name, line);
    for (const auto& [key, value] : attributes)
        block.setAttribute(key, value);
    return block;
}

struct TagFixture : CoreFixture {
    explicit TagFixture(std::map<std::string, std::string> files = {{"main.iet", "[wait time=1]"}},
                        std::map<std::string, CDynamicVariables::Value> extra = {})
        : CoreFixture(settings(std::move(extra)), std::move(files))
    {
        EXPECT_FALSE(core->initialize(false));
    }
    static std::map<std::string, CDynamicVariables::Value> settings(std::map<std::string, CDynamicVariables::Value> extra)
    {
        extra.emplace("ini.Boot", std::string("main.iet"));
        extra.emplace("ini.DebugMode", int32_t(1));
        extra.emplace("ini.DebugLevel", int32_t(1));
        return extra;
    }
    // Through the dispatcher, as the runner runs it.
    void run(const std::string& name, Attributes attributes, int32_t line = 0)
    {
        core->executeTag(false, makeBlock(name, attributes, line));
    }
    // The var tag's handler itself, so that values are never resolved.
    void var(Attributes attributes)
    {
        CScriptBlock block = makeBlock("var", attributes);
        core->tagVar(block, false);
    }
    CTolvaneVariables& vars() { return *core->variables; }
    // The console lines since the last call.
    std::string takeOutput()
    {
        std::string out = std::move(console.output);
        console.output.clear();
        return out;
    }

    ConsoleCapture console;
};

} // namespace tagtest
