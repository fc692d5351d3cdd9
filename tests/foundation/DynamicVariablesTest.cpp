/*
 * Checks the process-wide store of named values of several types. getInstance makes the store when
 * there is none, and the fixture destroys it after each test so that no value reaches the next
 * one. A read names the type it wants and does not convert.
 */
#include "foundation/CDynamicVariables.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

class DynamicVariables : public testing::Test {
protected:
    void TearDown() override { CDynamicVariables::destroyInstance(); }
    CDynamicVariables& store() { return *CDynamicVariables::getInstance(); }
};

TEST_F(DynamicVariables, TypedReadsAndAbsentDefaults)
{
    store().setValue("ini.Width", 800);
    store().setValue("ini.FullScreen", true);
    store().setString("SaveDataPath", "/tmp/save");
    // A string literal must be stored as text. A pointer converts to bool by itself, so without a
    // fitting overload this could store true.
    store().setValue("ini.Boot", "main.iet");
    store().setValue("ApplicationArguments", CDynamicVariables::StringMap{{"fsr", ""}, {"0", "game"}});

    EXPECT_EQ(store().getInt("ini.Width"), 800);
    EXPECT_TRUE(store().getBool("ini.FullScreen"));
    EXPECT_EQ(store().getString("SaveDataPath"), "/tmp/save");
    EXPECT_EQ(store().getString("ini.Boot"), "main.iet");
    auto args = store().getMap("ApplicationArguments");
    EXPECT_EQ(args.size(), 2u);
    EXPECT_EQ(args["0"], "game");

    EXPECT_EQ(store().getInt("ini.FontCacheSize"), 0);
    EXPECT_FALSE(store().getBool("nothing"));
    EXPECT_EQ(store().getString("nothing"), "");
    EXPECT_TRUE(store().getMap("nothing").empty());
}

TEST_F(DynamicVariables, CopyString)
{
    std::string out = "kept";
    // True means that nothing was copied, and the output then keeps what it held.
    EXPECT_TRUE(store().copyString("absent", out));
    EXPECT_EQ(out, "kept");
    store().setString("GameDataPath", "/games/x");
    EXPECT_FALSE(store().copyString("GameDataPath", out));
    EXPECT_EQ(out, "/games/x");
}

TEST_F(DynamicVariables, ReplacingChangesTheTypeAndMismatchesReadNeutral)
{
    store().setValue("ini.Width", 800);
    // The new value replaces the number together with its type: getInt now gives 0, not 800 or 1.
    store().setValue("ini.Width", true);
    EXPECT_EQ(store().getInt("ini.Width"), 0);
    EXPECT_TRUE(store().getBool("ini.Width"));
    EXPECT_EQ(store().getString("ini.Width"), "");
    std::string out = "kept";
    EXPECT_TRUE(store().copyString("ini.Width", out));
    EXPECT_EQ(out, "kept");
}

TEST_F(DynamicVariables, DestroyThenANewEmptyStore)
{
    CDynamicVariables* first = CDynamicVariables::getInstance();
    EXPECT_EQ(first, CDynamicVariables::getInstance());
    first->setValue("ini.Height", 600);
    // The pointer in first is not used after this; the checks ask for the instance again and get
    // an empty store.
    CDynamicVariables::destroyInstance();
    EXPECT_EQ(CDynamicVariables::getInstance()->getInt("ini.Height"), 0);
    EXPECT_FALSE(CDynamicVariables::getInstance()->has("ini.Height"));
}

} // namespace
