#include "save/CSaveData.h"
#include "tests/save/CRecordingSaveData.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/EngineCharset.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

class SaveData : public testing::Test {
protected:
    void TearDown() override
    {
        setEngineCharset(CHARSET_SHIFT_JIS);
        CDynamicVariables::destroyInstance();
    }
};

TEST_F(SaveData, FindsNoFileAndSavesTheGlobalsBeforeALoadThatAsks)
{
    savetest::CRecordingSaveData data(nullptr);
    data.save(false, false, "autosave.dat");
    EXPECT_TRUE(data.load("saveg.dat", false)) << "nothing has been written, so there is nothing to read";
    EXPECT_TRUE(data.load("1.dat", true));

    const auto& calls = data.calls;
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, savetest::CRecordingSaveData::CCall::SAVE);
    EXPECT_EQ(calls[0].file, "autosave.dat");
    EXPECT_EQ(calls[1].kind, savetest::CRecordingSaveData::CCall::LOAD);
    EXPECT_EQ(calls[2].file, "1.dat");
    // A load that saves the globals first does so before it reads.
    EXPECT_EQ(calls[3].kind, savetest::CRecordingSaveData::CCall::SAVE);
    EXPECT_EQ(calls[3].file, "");
    EXPECT_FALSE(calls[3].first);
    EXPECT_TRUE(calls[3].second);
}

TEST_F(SaveData, NetworkSaveReportsTheConnectionFailureInTheEngineCharset)
{
    CDynamicVariables::getInstance()->setValue("ini.NoSave", true);
    CSaveData data(nullptr);
    EXPECT_TRUE(data.noSave);
    // The message in Shift_JIS (Python's cp932 codec), then in UTF-8.
    EXPECT_EQ(data.syncNetworkSave("1.dat", "http://example.invalid/", "app", "id", "pass"),
              "\x83\x54\x81\x5b\x83\x6f\x82\xd6\x82\xcc\x90\xda\x91\xb1\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc"
              "\x82\xb5\x82\xbd");
    setEngineCharset(CHARSET_UTF8);
    EXPECT_EQ(data.syncNetworkSave("1.dat", "http://example.invalid/", "app", "id", "pass"),
              "サーバへの接続に失敗しました");
}

} // namespace
