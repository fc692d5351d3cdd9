// "chgmsg" and "/chgmsg": which message layer is current, its stack, its
// place in the tree and its first font.

#include "tests/core/tags/TextTagSupport.h"

#include "core/script/Random.h"
#include "graphics/CLayer.h"
#include "graphics/CTolvaneLayer.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// One row of the tag test, which starts from the boot layer, whose name is the empty string. That
// is why a pushed stack reads {""}: it holds the name that was left, not the one selected.
// attachedBefore is how "win" is set up, attachedAfter must hold for both the stage's flag and the
// layer tree, and recordKept says whether the block planted under "win" survives.
struct ChgmsgCase {
    const char* name;
    AttributeList attributes;
    std::string current;
    std::vector<std::string> stack;
    bool attachedBefore;
    bool attachedAfter;
    bool recordKept;
};

TEST(ChgmsgTag, SelectsPushesAttachesAndDetaches)
{
    // An absent "layered" leaves the attachment as it was: "plain" goes from true to true and
    // "stack 0" from false to false. An empty "layered" or "stack" counts as switched on, and
    // selecting the name that is already current still pushes it, so "same name" ends with {""}.
    const ChgmsgCase cases[] = {
        {"plain", {{"id", "win"}}, "win", {""}, true, true, true},
        {"stack 0", {{"id", "win"}, {"stack", "0"}}, "win", {}, false, false, true},
        {"stack empty pushes", {{"id", "win"}, {"stack", ""}}, "win", {""}, false, false, true},
        {"layered 1", {{"id", "win"}, {"layered", "1"}}, "win", {""}, false, true, true},
        {"layered empty", {{"id", "win"}, {"layered", ""}}, "win", {""}, false, true, true},
        {"layered 0", {{"id", "win"}, {"layered", "0"}}, "win", {""}, true, false, false},
        {"same name", {{"id", ""}}, "", {""}, true, true, true},
    };
    for (const ChgmsgCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        CStage& stage = *f.core->stage;
        // The first call gives "win" its starting attachment and the second goes back to the boot
        // layer. In the other order the tag would start from "win" and push that name instead of
        // the empty one.
        stage.changeMessageLayer("win", c.attachedBefore ? 1 : 0);
        stage.changeMessageLayer("", 0);
        f.data().layerBlocks["win"].push_back(CScriptBlock("lyprop", 1));
        f.tag("chgmsg", c.attributes);
        EXPECT_EQ(f.core->currentMessageLayer, c.current);
        EXPECT_EQ(std::vector<std::string>(f.core->messageLayerStack.begin(), f.core->messageLayerStack.end()),
                  c.stack);
        EXPECT_EQ(f.vars().getString("s.current_message_layer"), c.current);
        EXPECT_EQ(stage.currentMessageLayer, stage.messageLayers[c.current].layer);
        EXPECT_EQ(stage.messageLayers["win"].attached, c.attachedAfter);
        EXPECT_EQ(stage.rootLayer->findChild("win") != nullptr, c.attachedAfter);
        // count is used because operator[] would insert the key. Only "layered 0", which detaches
        // the layer, drops the record.
        EXPECT_EQ(f.data().layerBlocks.count("win"), c.recordKept ? 1u : 0u);
    }
}

TEST(ChgmsgTag, FirstUseTakesTheDefaultFontAndLaterUsesKeepTheirs)
{
    TextFixture f;
    // Set after the fixture has built its boot layer, so only layers first used from here on can
    // take size 40. The boot layer's own 24 is checked once the close tag has returned to it.
    f.core->defaultFont.size = 40;
    f.core->defaultFont.color = 0x00FF00;
    f.tag("chgmsg", {{"id", "a"}});
    EXPECT_EQ(f.layer().getProperty().size, 40);
    EXPECT_EQ(f.layer().getProperty().color, 0x00FF00);
    ASSERT_EQ(f.core->fontStacks["a"].size(), 1u);
    EXPECT_EQ(f.core->fontStacks["a"].back().size, 40);
    ASSERT_EQ(f.data().pageFontStacks["a"].size(), 1u);
    EXPECT_EQ(f.data().pageFontStacks["a"].back().size, 40);

    // What the font tags would do on the layer.
    f.layer().getProperty().size = 12;
    // A second entry makes the stack differ from a freshly seeded one. If the later use seeded it
    // again, the count would not stay at 2, and the default of 50 set below would replace the
    // layer's 12.
    f.core->fontStacks["a"].push_back(f.core->defaultFont);
    f.tag("/chgmsg");
    EXPECT_EQ(f.core->currentMessageLayer, "");
    EXPECT_EQ(f.layer().getProperty().size, 24) << "the boot layer kept its own style";
    f.core->defaultFont.size = 50;
    f.tag("chgmsg", {{"id", "a"}});
    EXPECT_EQ(f.layer().getProperty().size, 12);
    EXPECT_EQ(f.core->fontStacks["a"].size(), 2u);
    EXPECT_EQ(f.data().pageFontStacks["a"].size(), 1u);
}

TEST(ChgmsgTag, WithoutIdTheNextRandomNumberNamesTheLayer)
{
    TextFixture f;
    // Both generators get the same seed and the copy draws over the same range, so it predicts the
    // first number the core will draw. Nothing may draw from the core's generator between this
    // line and the tag, or the two names differ.
    f.core->random.seed(1234);
    std::mt19937 copy(1234);
    const std::string first = std::to_string(randomRange(copy, CTolvane::RANDOM_MIN, CTolvane::RANDOM_MAX));
    f.tag("chgmsg");
    EXPECT_EQ(f.core->currentMessageLayer, first);
    std::shared_ptr<CLinkableTextLayer> made = f.core->stage->currentMessageLayer;
    f.layer().getProperty().size = 30;

    // The same number again selects the layer made before, with its style.
    f.core->random.seed(1234);
    f.tag("chgmsg", {{"id", "other"}});
    f.core->random.seed(1234);
    f.tag("chgmsg");
    EXPECT_EQ(f.core->currentMessageLayer, first);
    EXPECT_EQ(f.core->stage->currentMessageLayer, made);
    EXPECT_EQ(f.layer().getProperty().size, 30);
    EXPECT_EQ(f.core->fontStacks[first].size(), 1u);
}

TEST(ChgmsgTag, CloseReturnsThroughTheStack)
{
    TextFixture f;
    // The stack is [""] after this tag, stays [""] for "b" with stack 0, and becomes ["", "b"]
    // when "b" selects itself. The first close therefore returns to "b" and the second to the boot
    // layer, passing over "a", which was never pushed. The third finds the stack empty and leaves
    // the current layer alone.
    f.tag("chgmsg", {{"id", "a"}});
    f.tag("chgmsg", {{"id", "b"}, {"stack", "0"}});
    f.tag("chgmsg", {{"id", "b"}});
    f.tag("/chgmsg");
    EXPECT_EQ(f.core->currentMessageLayer, "b");
    f.tag("/chgmsg");
    EXPECT_EQ(f.core->currentMessageLayer, "");
    EXPECT_EQ(f.vars().getString("s.current_message_layer"), "");
    EXPECT_EQ(f.core->stage->currentMessageLayer, f.core->stage->messageLayers[""].layer);
    f.tag("/chgmsg");
    EXPECT_EQ(f.core->currentMessageLayer, "");
}

TEST(ChgmsgTag, CloseKeepsTheAttachment)
{
    TextFixture f;
    f.tag("chgmsg", {{"id", "a"}, {"layered", "1"}});
    f.tag("chgmsg", {{"id", "b"}});
    f.tag("/chgmsg");
    EXPECT_EQ(f.core->currentMessageLayer, "a");
    EXPECT_TRUE(f.core->stage->messageLayers["a"].attached);
    EXPECT_NE(f.core->stage->rootLayer->findChild("a"), nullptr);
}

TEST(ChgmsgTag, TheShownGlyphLeavesTheLayerItHungOn)
{
    TextFixture f;
    auto glyph = std::make_shared<CTolvaneLayer>(nullptr, nullptr, std::make_shared<CLayer>(nullptr));
    f.core->stage->rootLayer->setChild("glyph", glyph);
    f.core->stage->rootLayer->flip();
    f.tag("glyph", {{"layer", "glyph"}, {"homing", "1"}});
    f.layer().addText("abc", nullptr);
    std::shared_ptr<CLinkableTextLayer> first = f.core->stage->currentMessageLayer;
    f.core->showGlyph();
    ASSERT_EQ(f.core->shownGlyph, "glyph");
    auto attachedAnywhere = [](const CTextLayer& layer) {
        for (const auto& line : layer.getLines()) {
            for (const auto& block : line->blocks) {
                if (block->attached)
                    return true;
            }
        }
        return false;
    };
    // Checked before the switch, since the false expected afterwards proves nothing if no block
    // was attached to begin with.
    ASSERT_TRUE(attachedAnywhere(*first));
    // The two passes share one state. The first leaves the boot layer for "b"; the second shows
    // the glyph again on "b", points first at that layer and then closes it, so each tag is tested
    // on the layer it leaves.
    for (const char* tag : {"chgmsg", "/chgmsg"}) {
        SCOPED_TRACE(tag);
        if (std::string(tag) == "/chgmsg") {
            // The glyph settings are the layer's own.
            f.tag("glyph", {{"layer", "glyph"}, {"homing", "1"}});
            f.core->showGlyph();
            first = f.core->stage->currentMessageLayer;
            ASSERT_TRUE(attachedAnywhere(*first));
        }
        f.tag(tag, {{"id", "b"}});
        EXPECT_TRUE(f.core->shownGlyph.empty());
        EXPECT_FALSE(attachedAnywhere(*first));
    }
}

struct TextCase {
    const char* tag;
    AttributeList attributes;
    const char* message;
};

TEST(ChgmsgTag, TraceAndErrorTextsInBothCharsets)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        CharsetScope scope(charset);
        const TextCase cases[] = {
            {"chgmsg", {{"id", "win"}}, "メッセージレイヤーが win に変更されました。"},
            {"/chgmsg", {}, "対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは  です。"},
        };
        for (const TextCase& c : cases) {
            // A new fixture per case gives "/chgmsg" an empty stack, which is what yields its
            // error text.
            TextFixture f;
            f.traceAll();
            CScriptBlock block = makeBlock(c.tag, c.attributes, 4);
            SCOPED_TRACE(block.toTagText() + " charset " + std::to_string(charset));
            f.core->executeTag(false, block);
            std::string out = f.takeOutput();
            std::string expected = "main.iet(4): " + block.toTagText() + " " + c.message + "\n";
            EXPECT_NE(out.find(expected), std::string::npos) << out;
        }
        // The name in a line is the scenario's text.
        TextFixture f;
        f.traceAll();
        // The name goes in converted to the charset under test, while the expected log text is the
        // same for both. The close then returns to the boot layer, whose empty name leaves two
        // spaces in the message.
        f.tag("chgmsg", {{"id", f.core->fromUtf8("窓")}}, false, 2);
        f.takeOutput();
        f.tag("/chgmsg", {}, false, 3);
        f.tag("/chgmsg", {}, false, 5);
        std::string out = f.takeOutput();
        EXPECT_NE(out.find("main.iet(3): [/chgmsg] メッセージレイヤーが  に変更されました。\n"), std::string::npos) << out;
        EXPECT_NE(out.find("main.iet(5): [/chgmsg] 対になるchgmsgタグが見つかりません。現在のメッセージレイヤーは  です。\n"),
                  std::string::npos)
            << out;
        f.tag("chgmsg", {{"id", f.core->fromUtf8("窓")}}, false, 6);
        out = f.takeOutput();
        EXPECT_NE(out.find("メッセージレイヤーが 窓 に変更されました。\n"), std::string::npos) << out;
    }
}

} // namespace
