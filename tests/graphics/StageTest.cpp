/*
 * Checks the stage's bookkeeping without drawing a frame: which message layer is current, whether
 * it hangs in the layer tree, and what a flip commits. A factory defined here hands out plain
 * layers and counts the new ones, so a test can tell a fresh layer from a copy or a mere
 * reselection. Settings reach the stage through the shared CDynamicVariables instance, so a test
 * sets them before it constructs the stage, and the fixture destroys the instance afterwards.
 */
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IMessageLayerFactory.h"

#include "foundation/CDynamicVariables.h"

#include <gtest/gtest.h>

// The stage knows message layers only by name; their class lives above the
// graphics folder, so this test gives them one of its own.
namespace tolvane {
// Sits outside the unnamed namespace because it has to be the same type that the factory interface
// names.
class CLinkableTextLayer : public CLayer {
public:
    CLinkableTextLayer() : CLayer(nullptr) {}
    std::unique_ptr<IDisplayObject> clone(bool copyState) const override
    {
        auto copy = std::make_unique<CLinkableTextLayer>();
        if (copyState)
            copy->copyProperties(*this);
        return copy;
    }
};
} // namespace tolvane

using namespace tolvane;

namespace {

class TestFactory : public IMessageLayerFactory {
public:
    std::shared_ptr<CLinkableTextLayer> createMessageLayer(CStage&) override
    {
        // Counts new layers only; copyMessageLayer leaves the number alone, which the detach test
        // relies on.
        ++made;
        return std::make_shared<CLinkableTextLayer>();
    }
    std::shared_ptr<CLinkableTextLayer> copyMessageLayer(const std::shared_ptr<CLinkableTextLayer>& layer) override
    {
        auto copy = std::make_shared<CLinkableTextLayer>();
        copy->copyProperties(*layer);
        return copy;
    }
    std::shared_ptr<ILayer> asLayer(const std::shared_ptr<CLinkableTextLayer>& layer) override { return layer; }
    int made = 0;
};

class Stage : public testing::Test {
protected:
    // Without this, the ini values set by one test would still be there for the next.
    void TearDown() override { CDynamicVariables::destroyInstance(); }
};

TEST_F(Stage, StartsWithTheDefaultMessageLayerDetached)
{
    auto factory = std::make_shared<TestFactory>();
    CStage stage(nullptr, factory);
    ASSERT_NE(stage.currentMessageLayer, nullptr);
    // Asserted before the lookups below, because operator[] on the map would quietly insert a
    // missing entry.
    ASSERT_EQ(stage.messageLayers.count(""), 1u);
    EXPECT_EQ(stage.messageLayers[""].layer, stage.currentMessageLayer);
    EXPECT_FALSE(stage.messageLayers[""].attached);
    EXPECT_EQ(factory->made, 1);
    ASSERT_NE(stage.rootLayer, nullptr);
    EXPECT_TRUE(stage.rootLayer->getBackChildren().empty());
}

TEST_F(Stage, SelectingAttachingAndDetachingMessageLayers)
{
    auto factory = std::make_shared<TestFactory>();
    CStage stage(nullptr, factory);

    stage.changeMessageLayer("msg", 1);
    auto msg = stage.currentMessageLayer;
    EXPECT_TRUE(stage.messageLayers["msg"].attached);
    auto node = stage.rootLayer->findChild("msg");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getBackPage(), msg) << "the tree shows the message layer itself";

    // Selects another layer first, so that selecting msg again with 0 is a real change.
    stage.changeMessageLayer("", 0);
    stage.changeMessageLayer("msg", 0);
    EXPECT_EQ(stage.currentMessageLayer, msg) << "0 only selects";
    EXPECT_TRUE(stage.messageLayers["msg"].attached);

    // The 42 is a marker: after the detach the current layer is a different object that still has
    // left 42, so it must be a copy. The count of 2 stands for the default layer and msg.
    msg->setLeft(42);
    stage.changeMessageLayer("msg", -1);
    EXPECT_FALSE(stage.messageLayers["msg"].attached);
    EXPECT_EQ(stage.rootLayer->findChild("msg"), nullptr);
    EXPECT_NE(stage.currentMessageLayer, msg) << "the tree and the map never share a layer after a detach";
    EXPECT_EQ(stage.currentMessageLayer->getLeft(), 42);
    EXPECT_EQ(factory->made, 2);
}

TEST_F(Stage, WithoutAFactoryThereIsNoMessageLayer)
{
    CStage stage(nullptr);
    stage.changeMessageLayer("backlog", 0);
    EXPECT_EQ(stage.currentMessageLayer, nullptr);
    EXPECT_TRUE(stage.messageLayers.empty());
}

TEST_F(Stage, FlipCommitsThePreparedTreeAndAsksForARedraw)
{
    // Set before the stage exists, since its size and power saving are checked straight after
    // construction.
    CDynamicVariables::getInstance()->setValue("ini.PowerSaving", 1);
    CDynamicVariables::getInstance()->setValue("ini.Width", 1280);
    CDynamicVariables::getInstance()->setValue("ini.Height", 720);
    CStage stage(nullptr);
    EXPECT_EQ(stage.getScreenWidth(), 1280);
    EXPECT_EQ(stage.getScreenHeight(), 720);
    EXPECT_EQ(stage.powerSaving, 1);

    stage.rootLayer->setChild("bg", std::make_shared<CTolvaneLayer>(nullptr, nullptr, std::make_shared<CLayer>(nullptr)));
    stage.transitionState = 1;
    stage.flip();
    EXPECT_EQ(stage.transitionState, 0);
    EXPECT_TRUE(stage.captureRequested);
    // Power saving was 1 after construction; the flip raises it to 2 to ask for the redraw.
    EXPECT_EQ(stage.powerSaving, 2);
    EXPECT_EQ(stage.rootLayer->getForeChildren().count("bg"), 1u);

    std::vector<std::string> removed;
    // A null child under bg must not show up as a removed layer of its own.
    stage.rootLayer->setChild("bg.x", nullptr);
    stage.deleteLayer("bg", &removed);
    EXPECT_EQ(removed, std::vector<std::string>{"bg"});
    EXPECT_EQ(stage.rootLayer->findChild("bg"), nullptr);
}

} // namespace
