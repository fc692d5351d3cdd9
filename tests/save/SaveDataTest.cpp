/*
 * Checks save data at two levels: the order of save and load calls, read from a recording
 * subclass, and the layer blocks that a plain CSaveData keeps in layerBlocks. The block tests
 * build input with layerBlock, pass it through the record, store and remove methods, and compare
 * the text from describe, so a wrong position fails as surely as a wrong attribute. Tests on the
 * SaveData fixture share the process-wide charset and dynamic variables, which its teardown puts
 * back.
 */
#include "save/CSaveData.h"
#include "tests/save/CRecordingSaveData.h"
#include "tests/save/SaveSupport.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/EngineCharset.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

class SaveData : public testing::Test {
protected:
    // The first message in the network test relies on Shift_JIS being in force without setting it,
    // so a UTF-8 charset left behind by an earlier test would break it. A leftover ini.NoSave
    // would reach later tests in the same way.
    void TearDown() override
    {
        setEngineCharset(CHARSET_SHIFT_JIS);
        CDynamicVariables::destroyInstance();
    }
};

TEST(SaveDataCalls, FindsNoFileAndSavesTheGlobalsBeforeALoadThatAsks)
{
    savetest::SaveFixture f;
    auto& data = dynamic_cast<savetest::CRecordingSaveData&>(f.data());
    // Drops whatever was recorded while the fixture was set up, so that index 0 is the save below.
    data.calls.clear();
    data.save(false, false, "autosave.dat");
    // load returns true when nothing was loaded and false on success.
    EXPECT_TRUE(data.load("saveg.dat", false)) << "nothing has been written, so there is nothing to read";
    EXPECT_TRUE(data.load("1.dat", true));

    const auto& calls = data.calls;
    // Three requests give four records, because the second load makes a save of its own. That load
    // is recorded on entry, so it stands at index 2 and its save at 3. The assertion also keeps
    // the indexing below in range.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, savetest::CRecordingSaveData::CCall::SAVE);
    EXPECT_EQ(calls[0].file, "autosave.dat");
    EXPECT_EQ(calls[1].kind, savetest::CRecordingSaveData::CCall::LOAD);
    EXPECT_EQ(calls[2].file, "1.dat");
    // A load that saves the globals first does so before it reads.
    EXPECT_EQ(calls[3].kind, savetest::CRecordingSaveData::CCall::SAVE);
    // An empty name means that no slot file is written, only the globals.
    EXPECT_EQ(calls[3].file, "");
    EXPECT_FALSE(calls[3].first);
    EXPECT_TRUE(calls[3].second);
}

TEST_F(SaveData, NetworkSaveReportsTheConnectionFailureInTheEngineCharset)
{
    // Must come before the constructor, since noSave is expected to be set as soon as the object
    // exists.
    CDynamicVariables::getInstance()->setValue("ini.NoSave", true);
    CSaveData data(nullptr);
    EXPECT_TRUE(data.noSave);
    // The message in Shift_JIS (Python's cp932 codec), then in UTF-8.
    EXPECT_EQ(data.syncNetworkSave("1.dat", "https://127.0.0.1/", "app", "id", "pass"),
              "\x83\x54\x81\x5b\x83\x6f\x82\xd6\x82\xcc\x90\xda\x91\xb1\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc"
              "\x82\xb5\x82\xbd");
    // The same object now answers in UTF-8, so the charset is looked up at each call and not kept
    // from construction.
    setEngineCharset(CHARSET_UTF8);
    EXPECT_EQ(data.syncNetworkSave("1.dat", "https://127.0.0.1/", "app", "id", "pass"),
              "サーバへの接続に失敗しました");
}

} // namespace

namespace {

CScriptBlock layerBlock(const std::string& name, std::map<std::string, std::string> attributes)
{
    CScriptBlock block(name, 1);
    for (auto& [key, value] : attributes)
        block.setAttribute(key, value);
    return block;
}

// Gives one line per block in list order, the name followed by its attributes. These come out
// sorted by key, so the expected texts below do not follow the order in which attributes were set.
std::vector<std::string> describe(const CSaveData::BlockList& blocks)
{
    std::vector<std::string> out;
    for (const CScriptBlock& block : blocks) {
        std::string text = block.getName();
        for (const auto& [key, value] : block.getAttributes())
            text += " " + key + "=" + value;
        out.push_back(text);
    }
    return out;
}

TEST_F(SaveData, LayerBlocksOfOneTagMergeUnderTheirId)
{
    CSaveData data(nullptr);
    data.recordLayerEventBlock(layerBlock("lyprop", {{"id", "bg"}, {"left", "10"}, {"alpha", "100"}}));
    data.recordLayerEventBlock(layerBlock("lyprop", {{"id", "bg"}, {"alpha", "200"}, {"top", "5"}}));
    data.recordLayerEventBlock(layerBlock("lyprop", {{"left", "1"}})); // no id: not kept
    // The second block overwrites alpha, adds top and leaves left=10 alone, as it does not mention
    // it.
    EXPECT_EQ(describe(data.layerBlocks["bg"]),
              (std::vector<std::string>{"lyprop alpha=200 id=bg left=10 top=5"}));
    // Still one entry, so the block without an id did not open a list under some other key.
    EXPECT_EQ(data.layerBlocks.size(), 1u);
}

TEST_F(SaveData, KeyAttributesChooseTheBlockThatIsUpdated)
{
    CSaveData data(nullptr);
    using Names = CSaveData::AttributeNames;
    data.storeLayerEventBlock(layerBlock("lyevent", {{"id", "b"}, {"type", "click"}, {"call", "1"}}), {{"type", ""}},
                              true);
    data.storeLayerEventBlock(layerBlock("lyevent", {{"id", "b"}, {"type", "rollover"}, {"call", "2"}}),
                              {{"type", ""}}, true);
    data.storeLayerEventBlock(layerBlock("lyevent", {{"id", "b"}, {"type", "click"}, {"call", "3"}}), {{"type", ""}},
                              true);
    // Without append a block that matches nothing is dropped.
    data.storeLayerEventBlock(layerBlock("lyevent", {{"id", "b"}, {"type", "drag"}}), {{"type", ""}}, false);
    // A key attribute the block lacks matches nothing.
    data.storeLayerEventBlock(layerBlock("lyevent", {{"id", "b"}, {"call", "4"}}), Names{{"type", ""}}, true);
    // The third store found the first block by type=click and changed call from 1 to 3 in place,
    // which is why it still comes before rollover.
    EXPECT_EQ(describe(data.layerBlocks["b"]),
              (std::vector<std::string>{"lyevent call=3 id=b type=click", "lyevent call=2 id=b type=rollover",
                                        "lyevent call=4 id=b"}));
}

TEST_F(SaveData, RemovingTakesTheLatestMatchOrEveryMatch)
{
    auto filled = [] {
        auto data = std::make_unique<CSaveData>(nullptr);
        for (const char* type : {"click", "over", "click", "click"})
            data->layerBlocks["b"].push_back(layerBlock("lyevent", {{"id", "b"}, {"type", type}}));
        // The list is now click, lyprop, over, click, click: five blocks, with another tag in
        // between to show that the name is compared too.
        data->layerBlocks["b"].insert(data->layerBlocks["b"].begin() + 1, layerBlock("lyprop", {{"id", "b"}}));
        return data;
    };
    auto one = filled();
    // With false the search takes one match from the end, so the last click goes and the first two
    // stay.
    one->removeLayerEventBlocks("b", "lyevent", {{"type", "click"}}, false);
    EXPECT_EQ(describe(one->layerBlocks["b"]),
              (std::vector<std::string>{"lyevent id=b type=click", "lyprop id=b", "lyevent id=b type=over",
                                        "lyevent id=b type=click"}));
    auto every = filled();
    every->removeLayerEventBlocks("b", "lyevent", {{"type", "click"}}, true);
    EXPECT_EQ(describe(every->layerBlocks["b"]), (std::vector<std::string>{"lyprop id=b", "lyevent id=b type=over"}));
    auto anyOfName = filled();
    // An empty attribute list matches on the name alone, so all four lyevent blocks go.
    anyOfName->removeLayerEventBlocks("b", "lyevent", {}, true);
    EXPECT_EQ(describe(anyOfName->layerBlocks["b"]), (std::vector<std::string>{"lyprop id=b"}));
    auto missing = filled();
    missing->removeLayerEventBlocks("b", "lyevent", {{"type", "drag"}}, true);
    EXPECT_EQ(missing->layerBlocks["b"].size(), 5u);
}

} // namespace
