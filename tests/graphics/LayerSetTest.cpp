/*
 * Checks the tree of named layer nodes: how children are sorted, found and removed, and how
 * changes wait on a back side. A node either groups children or wraps one layer, and dotted names
 * walk down the groups. Changes to the children and to a cloned back page show on the front after
 * flip(), while lookups already see the new children. The last tests cover suspended dragging and
 * the tweens tied to a node's lifetime.
 */
#include "graphics/CTolvaneLayer.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// A node that holds children and has no layer of its own. The null renderer is enough because
// nothing is drawn here.
std::shared_ptr<CTolvaneLayer> group()
{
    return std::make_shared<CTolvaneLayer>(nullptr, nullptr);
}

std::shared_ptr<CTolvaneLayer> wrapper()
{
    return std::make_shared<CTolvaneLayer>(nullptr, nullptr, std::make_shared<CLayer>(nullptr));
}

// Returns the keys in the order of the map, so a comparison also checks the sorting.
std::vector<std::string> names(const CLayerSet::ChildMap& children)
{
    std::vector<std::string> out;
    for (auto& [name, child] : children)
        out.push_back(name);
    return out;
}

TEST(LayerSet, ChildNamesOrderNumbersByValue)
{
    auto root = group();
    for (const char* name : {"a", "10", "2", "-3", "+1", "b"})
        root->setChild(name, wrapper());
    // "+1" is not taken as a number: it sorts as text after 10, not between -3 and 2.
    EXPECT_EQ(names(root->getBackChildren()), (std::vector<std::string>{"-3", "2", "10", "+1", "a", "b"}));

    auto first = wrapper();
    root->setChild("1", first);
    EXPECT_EQ(root->findChild("01"), first) << "1 and 01 name the same child";
    auto second = wrapper();
    root->setChild("01", second);
    EXPECT_EQ(root->findChild("1"), second);

    // Mixing numeric and other names must stay a consistent order.
    CLayerNameLess less;
    EXPECT_TRUE(less("9", "10"));
    EXPECT_TRUE(less("10", "1a"));
    // As text "9" follows "1a", which together with 9 < 10 < 1a would make a circle. Putting
    // numbers before other names avoids that.
    EXPECT_TRUE(less("9", "1a"));
    EXPECT_FALSE(less("1a", "9"));
}

TEST(LayerSet, BackSideIsSeparatedUntilFlip)
{
    auto root = group();
    auto layer = wrapper();
    // The missing groups "a" and "a.b" are made on the way down.
    root->setChild("a.b.c", layer);
    EXPECT_EQ(root->findChild("a.b.c"), layer);
    EXPECT_TRUE(root->getForeChildren().empty()) << "prepared on the back side";
    // Stops the test on null, since the next line uses the result.
    ASSERT_NE(root->findChild("a"), nullptr);
    EXPECT_FALSE(root->findChild("a")->isWrappingLayer());

    root->flip();
    EXPECT_EQ(root->getForeChildren().size(), 1u);
    EXPECT_EQ(root->findChild("a.b.c"), layer);

    // A null layer removes the name on the back side. The front of "a.b" keeps "c" until the flip
    // at the root reaches it.
    root->setChild("a.b.c", nullptr);
    EXPECT_EQ(root->findChild("a.b.c"), nullptr);
    EXPECT_EQ(root->findChild("a.b")->getForeChildren().count("c"), 1u);
    root->flip();
    EXPECT_TRUE(root->findChild("a.b")->getForeChildren().empty());
}

TEST(LayerSet, NothingGoesBelowAWrappingNode)
{
    auto root = group();
    root->setChild("a", wrapper());
    // "a" wraps a layer, so the child is refused and "a" stays as it was.
    root->setChild("a.b", wrapper());
    EXPECT_EQ(root->findChild("a.b"), nullptr);
    root->setChild("", wrapper());
    EXPECT_NE(root->findChild(""), nullptr) << "the empty name is a child name";
    root->setChild("x.y", nullptr);
    EXPECT_EQ(root->findChild("x"), nullptr) << "removing below a missing node makes nothing";
}

TEST(LayerSet, BackPageIsClonedOnceAndShownAfterFlip)
{
    auto node = wrapper();
    // Until a back page is made, this returns the page on show.
    auto fore = node->getBackPage();
    auto back = node->makeBackPage();
    EXPECT_NE(back, fore);
    EXPECT_EQ(node->makeBackPage(), back);
    back->setLeft(30);
    EXPECT_EQ(node->getLeft(), 0) << "the fore page is unchanged";
    node->setTop(5);
    EXPECT_EQ(fore->getTop(), 5);
    EXPECT_EQ(back->getTop(), 5) << "setters reach both pages";
    node->flip();
    EXPECT_EQ(node->getLeft(), 30);
    // The former back page is now the one on show, and it serves as both pages again.
    EXPECT_EQ(node->getBackPage(), back);

    // The leading true makes a single-page node, whose back page is the shown page itself.
    auto single = std::make_shared<CTolvaneLayer>(true, nullptr, nullptr, std::make_shared<CLayer>(nullptr));
    EXPECT_EQ(single->makeBackPage(), single->getBackPage());
    single->makeBackPage()->setLeft(7);
    EXPECT_EQ(single->getLeft(), 7) << "a single-page node shows changes at once";
}

TEST(LayerSet, CollectsDottedNames)
{
    auto root = group();
    root->setChild("a.1", wrapper());
    root->setChild("a.b.c", wrapper());
    root->setChild("z", wrapper());
    CTolvaneLayer::LayerMap found;
    // The result includes the starting node "a" and uses full names from the root. Nothing was
    // flipped, so the back side is searched.
    root->collectLayerNames("a", found);
    std::vector<std::string> keys;
    for (auto& [name, layer] : found)
        keys.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "a.1", "a.b", "a.b.c"}));

    // Emptied so that the five names, a, a.1, a.b, a.b.c and z, come from the next call alone.
    found.clear();
    root->collectAllLayers(found);
    EXPECT_EQ(found.size(), 5u);
    EXPECT_EQ(found.count("z"), 1u);
}

TEST(LayerSet, DragSuspensionRestoresOnlyWhatItTook)
{
    auto root = group();
    auto draggable = wrapper();
    draggable->setDraggable(true);
    auto fixed = wrapper();
    root->setChild("d", draggable);
    root->setChild("f", fixed);

    root->setDragSuspended(true);
    // The repeated call finds dragging already off and must not remember that as the state to
    // restore.
    root->setDragSuspended(true);
    EXPECT_FALSE(draggable->getDraggable());
    root->setDragSuspended(false);
    EXPECT_TRUE(draggable->getDraggable());
    EXPECT_FALSE(fixed->getDraggable());
}

TEST(LayerSet, TweensOfANode)
{
    // The callbacks hold references to these, so they must outlive the node. -1 lies outside the
    // range 0 to 1 and shows that a callback has not run.
    float finished = -1, stopped = -1;
    {
        auto node = wrapper();
        node->addTween(registerTween(new TTween<float>([&](float v) { finished = v; }, 0, 1, 1000, 0)));
        node->finishTweens();
        EXPECT_EQ(finished, 1.0f);
        node->addTween(registerTween(new TTween<float>([&](float v) { stopped = v; }, 0, 1, 1000, 0)));
    } // the node goes: its tweens are stopped, not finished
    // Would call the second callback if its tween were still registered.
    updateTweens(1000);
    EXPECT_EQ(stopped, -1.0f);
    // The registry is shared, so it is emptied for the tests that follow.
    clearTweens();
}

} // namespace
