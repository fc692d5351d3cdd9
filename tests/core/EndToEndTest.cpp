// A small game packed by the archive tool and played through the core frame
// by frame with scripted clicks: labels, a macro from "macro.iet", a loop, an
// if/else, a call into another file, waits and a Lua block. Its debug trace
// is the record of what ran.

#include "tests/core/CoreTestSupport.h"

#include "graphics/TweenRegistry.h"
#include "platform/CManualClock.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace coretest;

namespace {

constexpr int KEY_ENTER = 13;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(EndToEnd, APackedGamePlaysToItsEnd)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(TOLVANE_BINARY_DIR) / "e2e_run";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    // The game folder is the current directory, with only the archive in it.
    fs::current_path(folder);
    const std::string pack = std::string("\"") + TOLVANE_PACK_TOOL + "\" \"" + TOLVANE_SOURCE_DIR +
                             "/tests/core/e2e_game\" root.pfs";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    ASSERT_FALSE(fs::exists("main.iet"));

    CharsetScope charset(CHARSET_UTF8);
    SettingsScope settings({{"ini.Boot", std::string("main")}, {"ini.DebugMode", int32_t(1)},
                            {"ini.DebugLevel", int32_t(3)}});
    CManualClock clock(10000);
    IClock::setCurrent(&clock);
    ConsoleCapture console;
    std::vector<int32_t> statuses;
    {
        CTolvane core(nullptr);
        ASSERT_FALSE(core.initialize(false));
        // The Lua block ran when its file was loaded.
        lua_State* L = core.lua->getState();
        lua_getglobal(L, "gameLoaded");
        EXPECT_TRUE(lua_toboolean(L, -1));
        lua_pop(L, 1);

        const std::set<int> clickFrames = {3, 12};
        for (int frame = 1; frame <= 15; ++frame) {
            if (clickFrames.count(frame))
                core.input->tapKey(KEY_ENTER);
            clock.advance(16);
            core.update(clock.now());
            statuses.push_back(core.caret.status);
        }
        EXPECT_EQ(core.variables->getString("count"), "2");
        EXPECT_EQ(core.variables->getString("greeted"), "Alice");
        // The macro's local went with its scope; the else branch never ran.
        EXPECT_EQ(core.variables->find("greeting"), nullptr);
        EXPECT_EQ(core.variables->find("lost"), nullptr);
    }
    IClock::setCurrent(nullptr);
    clearTweens();
    fs::current_path(previous);

    const std::vector<int32_t> expectedStatuses = {1, 1, 4, 4, 4, 4, 4, 4, 4, 1, 1, 14, 14, 14, 14};
    EXPECT_EQ(statuses, expectedStatuses);
    const std::vector<std::string> expectedTrace = {
        // frame 1: up to the click wait of the called chapter
        "main.iet(2): [var data=\"0\" name=\"count\"]",
        "main.iet(3): [greet who=\"Alice\"]",
        "  macro.iet(2): [var data=\"$who\"(Alice) name=\"greeting\" writelocal=\"1\"]",
        "  macro.iet(3): [var data=\"$greeting\"(Alice) name=\"greeted\"]",
        "  macro.iet(4): [return]",
        "main.iet(4): [loop estimate=\"$count < 2\"(1)]",
        "main.iet(5): [var data=\"$count + 1\"(1) name=\"count\"]",
        "main.iet(4): [loop estimate=\"$count < 2\"(1)]",
        "main.iet(5): [var data=\"$count + 1\"(2) name=\"count\"]",
        "main.iet(4): [loop estimate=\"$count < 2\"(0)]",
        "main.iet(7): [if estimate=\"$count == 2\"(1)]",
        "main.iet(8): [call file=\"sub\" label=\"chapter\"]",
        "  sub.iet(2): [@]",
        // frame 3: the click, then a timed wait until frame 10
        "  sub.iet(3): [wait time=\"100\"]",
        "  sub.iet(4): [@]",
        // frame 12: the click, the return and the rest of the boot file
        "  sub.iet(5): [return]",
        "main.iet(14): [lua script=\"\"]",
        "main.iet(15): [jump label=\"finish\"]",
        "main.iet(19): [return]",
    };
    EXPECT_EQ(lines(console.output), expectedTrace);
}

} // namespace
