#include "foundation/CDynamicVariables.h"
#include "foundation/EngineCharset.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/TweenRegistry.h"
#include "shell/CInputBase.h"
#include "tests/graphics/MemoryRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CFreeTypeFont.h"
#include "text/CLinkableTextLayer.h"
#include "text/CMessageLayerFactory.h"
#include "text/CRenderedFont.h"
#include "text/CSystemFont.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace tolvane;
using namespace tolvane::test;

namespace {

class MessageLayers : public testing::Test {
protected:
    void SetUp() override
    {
        setEngineCharset(CHARSET_UTF8);
        gpu = std::make_shared<MemoryRenderer>();
        stage = std::make_unique<CStage>(nullptr, std::make_shared<CMessageLayerFactory>(), gpu);
    }
    void TearDown() override
    {
        stage.reset();
        clearTweens();
        setEngineCharset(CHARSET_SHIFT_JIS);
        CDynamicVariables::destroyInstance();
    }

    CInputBase input;
    std::shared_ptr<MemoryRenderer> gpu;
    std::unique_ptr<CStage> stage;
};

TEST_F(MessageLayers, TheFirstLayerIsDetachedWithThreeFontsInOrder)
{
    ASSERT_EQ(stage->messageLayers.size(), 1u);
    const CStage::CMessageLayer& first = stage->messageLayers.at("");
    EXPECT_FALSE(first.attached);
    EXPECT_EQ(first.layer, stage->currentMessageLayer);
    EXPECT_TRUE(stage->rootLayer->getBackChildren().empty());

    std::shared_ptr<CFontRenderer> glyphs = stage->currentMessageLayer->getFontRenderer();
    ASSERT_NE(glyphs, nullptr);
    const auto& fonts = glyphs->getFonts();
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_NE(dynamic_cast<CFreeTypeFont*>(fonts[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<CRenderedFont*>(fonts[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<CSystemFont*>(fonts[2].get()), nullptr);

    // Each layer has a glyph renderer and fonts of its own.
    stage->changeMessageLayer("msg", 0);
    EXPECT_NE(stage->currentMessageLayer->getFontRenderer(), glyphs);
    EXPECT_NE(stage->currentMessageLayer->getFontRenderer()->getFonts()[2], fonts[2]);
}

TEST_F(MessageLayers, SelectAttachDetachTable)
{
    // Each step on "msg": whether it sits in the tree afterwards, and
    // whether the current layer is the one of the step before.
    const struct {
        int layered;
        bool attached;
        bool sameObject;
    } steps[] = {
        {1, true, false},  // made, attached at path "msg"
        {0, true, true},   // only selected
        {-1, false, false}, // out of the tree: a copy replaces it
        {0, false, true},
        {-1, false, true}, // already out: nothing is copied
        {1, true, true},   // the detached layer itself goes into the tree
        {1, true, false},  // out and in again: a copy
    };
    std::shared_ptr<CLinkableTextLayer> previous;
    int n = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(n++);
        stage->changeMessageLayer("msg", step.layered);
        std::shared_ptr<CLinkableTextLayer> current = stage->currentMessageLayer;
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(stage->messageLayers.at("msg").layer, current);
        EXPECT_EQ(stage->messageLayers.at("msg").attached, step.attached);
        auto node = stage->rootLayer->findChild("msg");
        EXPECT_EQ(node != nullptr, step.attached);
        if (node) {
            EXPECT_EQ(node->getBackPage(), current) << "the tree shows the layer itself";
        }
        if (previous) {
            EXPECT_EQ(current == previous, step.sameObject);
        }
        previous = current;
    }
    EXPECT_EQ(stage->messageLayers.size(), 2u);
}

TEST_F(MessageLayers, ALinkStillAnswersAfterItsLayerLeftTheTree)
{
    stage->changeMessageLayer("msg", 1);
    std::weak_ptr<CLinkableTextLayer> attached = stage->currentMessageLayer;
    int clicks = 0;
    stage->currentMessageLayer->beginLink([&clicks] { ++clicks; }, {}, {});
    ASSERT_GE(stage->currentMessageLayer->addTextPlain("リンク"), 0);
    stage->currentMessageLayer->endLink();
    ASSERT_EQ(stage->currentMessageLayer->getLinkCount(), 1u);

    stage->changeMessageLayer("msg", -1);
    EXPECT_TRUE(attached.expired()) << "the layer of the tree is gone";
    ASSERT_EQ(stage->currentMessageLayer->getLinkCount(), 1u) << "its links went with the copy";

    // The detached copy is updated by the stage; its first character lies
    // at the text box's top left, below the ruby band.
    uint32_t now = 1000;
    for (bool down : {false, true, false}) {
        input.setMousePoint(TPoint<int>(4, 20));
        input.setKeyState(1, down);
        input.update(now += 16);
        stage->update();
        updateTweens(now);
    }
    EXPECT_EQ(clicks, 1);
}

} // namespace
