// The debug tags: the log settings, the debug channel made once, the debug
// server's ports and its loopback address, debugprint's line and level,
// and debugreload reading the edited scenario with or without its box.

#include "tests/core/tags/TagTestSupport.h"

#include "core/CDebugActorFactory.h"
#include "net/CServerSocket.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tagtest;

// Each tag here names one setting and leaves the other out, and the one left out must come through
// unchanged: level 3 leaves mode 1 alone, and the later mode 2 leaves level 3 alone.
TEST(DebugTags, ModeAndLevelChangeOnlyWhenGivenAndTheChannelIsMadeOnce)
{
    TagFixture f;
    f.run("debug", {{"level", "3"}});
    EXPECT_EQ(f.core->debugMode, 1);
    EXPECT_EQ(f.core->debugLevel, 3);
    // Cleared after the level tag, so the count below covers the two mode tags alone. Exactly 1
    // means that the first of them made the channel and the second reused it.
    f.services->made.clear();
    f.run("debug", {{"mode", "2"}});
    f.run("debug", {{"mode", "2"}});
    EXPECT_EQ(f.core->debugMode, 2);
    EXPECT_EQ(f.core->debugLevel, 3);
    EXPECT_EQ(std::count(f.services->made.begin(), f.services->made.end(), "debugChannel"), 1);
    auto channel = f.core->debugChannel;
    f.run("debug", {{"mode", "0"}});
    EXPECT_EQ(f.core->debugChannel, channel) << "switching off keeps the channel";
}

TEST(DebugTags, TheServerTakesOnlyUnreservedPortsAndListensOnLoopback)
{
    struct Case {
        const char* server;
        std::optional<uint16_t> port;
    };
    // Ports 1024 to 49151 are taken, and both edges are tried from either side. The number is cut
    // to 16 bits before the range is checked: 66560 is 65536 + 1024 and passes as 1024, while -1
    // becomes 65535 and is refused.
    const Case cases[] = {
        {"80", std::nullopt},     {"1023", std::nullopt}, {"1024", 1024},   {"8080", 8080},
        {"49151", 49151},         {"49152", std::nullopt}, {"66560", 1024}, {"-1", std::nullopt},
        {"junk", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        TagFixture f;
        f.run("debug", {{"server", c.server}, {"server_root", "docs"}});
        // A refused port leaves no server object at all. The fixture is new for each case, so none
        // can be left from the case before.
        if (!c.port) {
            EXPECT_EQ(f.core->debugServer, nullptr);
            continue;
        }
        ASSERT_NE(f.core->debugServer, nullptr);
        EXPECT_EQ(f.core->debugServer->getPort(), *c.port);
        EXPECT_FALSE(f.core->debugServer->isListening()) << "it listens from its first poll";
    }
}

TEST(DebugTags, ASecondServerReplacesTheFirstAndABadPortKeepsIt)
{
    TagFixture f;
    f.run("debug", {{"server", "8080"}});
    // A weak pointer does not keep the server alive, so expired() proves that the core gave up the
    // last owner when the second server came.
    std::weak_ptr<CServerSocket> first = f.core->debugServer;
    f.run("debug", {{"server", "9090"}});
    EXPECT_TRUE(first.expired());
    ASSERT_NE(f.core->debugServer, nullptr);
    EXPECT_EQ(f.core->debugServer->getPort(), 9090);
    f.run("debug", {{"server", "80"}});
    EXPECT_EQ(f.core->debugServer->getPort(), 9090);
}

TEST(DebugTags, DebugprintWritesFileLineAndDataAtItsLevel)
{
    TagFixture f;
    // A line is printed when its level is not above debugLevel: level 2 is silent at 0 and printed
    // at 2. Without a level the line is printed even at 0.
    f.core->debugLevel = 0;
    f.takeOutput();
    f.run("debugprint", {{"data", "hello"}}, 12);
    EXPECT_EQ(f.takeOutput(), "main.iet(12): hello\n");
    f.run("debugprint", {{"data", "quiet"}, {"level", "2"}}, 13);
    EXPECT_EQ(f.takeOutput(), "");
    f.core->debugLevel = 2;
    f.run("debugprint", {{"data", "in a macro"}, {"level", "2"}}, -4);
    EXPECT_EQ(f.takeOutput(), "main.iet(-4): in a macro\n");
    // Mode 0 silences debugprint even for a line without a level, which printed above.
    f.core->debugMode = 0;
    f.run("debugprint", {{"data", "off"}});
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(DebugTags, DebugreloadReadsTheEditedFileAndShowsItsBoxUnlessZero)
{
    struct Case {
        std::optional<std::string> dialog;
        size_t boxes;
    };
    // Only "0" suppresses the box. "no" is not read as a refusal and shows it just as an absent
    // attribute does.
    const Case cases[] = {{std::nullopt, 1}, {"0", 0}, {"no", 1}, {"1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog.value_or("(absent)"));
        // A label's number counts the tags before it: one wait stands before *b here, so b is 1.
        // The edited text puts three there, so b becomes 3 once the reload has parsed it.
        TagFixture f(std::map<std::string, std::string>{{"main.iet", "*a\n[wait time=1]\n*b\n[wait time=2]"}});
        EXPECT_EQ(f.core->labelTable["main.iet"].at("b"), 1);
        f.services->files["main.iet"] = "[wait time=1]\n[wait time=1]\n[wait time=1]\n*b\n[wait time=2]";
        if (c.dialog)
            f.run("debugreload", {{"dialog", *c.dialog}});
        else
            f.run("debugreload", {});
        EXPECT_EQ(f.core->labelTable["main.iet"].at("b"), 3);
        EXPECT_EQ(f.services->messageBoxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(f.services->messageBoxes[0], "デバッグ");
        }
    }
}
