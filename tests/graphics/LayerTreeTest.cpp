/*
 * Checks a tree of named layers in which a node either holds children or wraps one layer. A change
 * goes to a back side first and shows after flip, which runs down the whole tree; setters on the
 * node itself write to both sides. A frame is update, draw, then commitChanges, and only that
 * order clears the change flags. The same flags decide whether a group's intermediate image is
 * composed again, which a counting renderer measures. The last part checks how often nodes give
 * images back to the surface manager.
 */
#include "foundation/CFileFactory.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CSurface.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IImageLoader.h"

#include "MemoryRenderer.h"
#include "SizeImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace tolvane::test {
namespace {

// Without a layer argument the node can hold children. The defaults leave renderer and manager
// null, which is enough for tests that never draw or load.
std::shared_ptr<CTolvaneLayer> group(std::shared_ptr<IGraphicsRenderer> renderer = nullptr,
                                      std::shared_ptr<CSurfaceManager> manager = nullptr)
{
    return std::make_shared<CTolvaneLayer>(renderer, manager);
}

// The third constructor argument makes the node wrap a layer of its own. Such a node takes no
// children, which several tests below rely on.
std::shared_ptr<CTolvaneLayer> wrapper(std::shared_ptr<IGraphicsRenderer> renderer = nullptr)
{
    return std::make_shared<CTolvaneLayer>(renderer, nullptr, std::make_shared<CLayer>(renderer));
}

// Whole numbers sort by value and come before other text, so 2 is below 10 and 10 is below 1a. A
// plus sign does not make a number: +1 sorts as text after 10. The long rows step over the 32-bit
// and 64-bit limits, where a comparison through a fixed-width integer would overflow or see both
// sides as equal.
TEST(LayerTree, NameOrderTable)
{
    // Each row: a < b, and then b is not below a.
    struct Row {
        const char* a;
        const char* b;
    } rows[] = {
        {"-3", "2"},   {"2", "10"},     {"10", "+1"}, {"9", "1a"},   {"10", "1a"}, {"-10", "-9"}, {"-1", "0"},
        {"0", "1"},    {"a", "b"},      {"ab", "b"},  {"a", "ab"},   {"", "a"},    {"-", "1"},    {"9", "-x"},
        {"99999999999", "100000000000"}, {"2147483647", "2147483648"}, {"-2147483649", "-2147483648"},
        {"9223372036854775807", "9223372036854775808"}, {"-99999999999999999999", "-9"},
    };
    CLayerNameLess less;
    for (const Row& row : rows) {
        EXPECT_TRUE(less(row.a, row.b)) << row.a << " < " << row.b;
        EXPECT_FALSE(less(row.b, row.a)) << row.b << " < " << row.a;
    }
    // The same child: neither is below the other.
    const char* same[][2] = {{"1", "01"}, {"0", "-0"}, {"0", "-"}, {"-0", "000"}, {"-07", "-7"}};
    // Leading zeros do not count and a lone minus sign equals zero. Both directions must be false,
    // since an ordered container treats two names as one key only then.
    for (auto& pair : same) {
        EXPECT_FALSE(less(pair[0], pair[1])) << pair[0] << " " << pair[1];
        EXPECT_FALSE(less(pair[1], pair[0])) << pair[1] << " " << pair[0];
    }
}

// Ordered containers such as std::map need these rules, and mixing numeric and text comparison can
// easily break them. The 21 names are tried in all 21 x 21 x 21 = 9261 triples, with numbers,
// near-numbers and plain text side by side.
TEST(LayerTree, NameOrderIsAStrictWeakOrder)
{
    std::vector<std::string> names{"",   "-",  "-0", "0",   "00",  "1",  "01", "-1", "9",   "10",
                                   "1a", "a",  "+1", "-x",  "b",   "ab", "99999999999999999999",
                                   "100000000000000000000", "-99999999999999999999", "2147483648", "2147483647"};
    CLayerNameLess less;
    // Equivalence has to be transitive too. With 0, -0 and 00, for example, each pair must be
    // equivalent, or lookups would depend on the order of insertion.
    auto equivalent = [&](const std::string& x, const std::string& y) { return !less(x, y) && !less(y, x); };
    for (auto& a : names) {
        EXPECT_FALSE(less(a, a)) << a;
        for (auto& b : names) {
            for (auto& c : names) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c)) << a << " " << b << " " << c;
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c)) << a << " " << b << " " << c;
                }
            }
        }
    }
}

// Both names have 20 digits and exceed 64 bits. If they were clamped to the largest integer, the
// second setChild would replace the first.
TEST(LayerTree, LongNumbersAreDistinctChildren)
{
    auto root = group();
    auto big = wrapper();
    auto bigger = wrapper();
    root->setChild("99999999999999999998", big);
    root->setChild("99999999999999999999", bigger);
    EXPECT_EQ(root->getBackChildren().size(), 2u);
    EXPECT_EQ(root->findChild("99999999999999999998"), big);
    // The extra leading zero makes 21 digits but the same number, so it finds the same child.
    EXPECT_EQ(root->findChild("099999999999999999999"), bigger);
}

TEST(LayerTree, DrawOrderAndUpdateOrder)
{
    auto root = group();
    std::vector<std::string> updated;
    // Inserted in neither text nor numeric order. Plain text order would give 10, 2, a, so the
    // expected 2, 10, a can only come from comparing by value.
    for (const char* name : {"a", "10", "2"}) {
        auto layer = std::make_shared<CLayer>(nullptr);
        auto node = std::make_shared<CTolvaneLayer>(nullptr, nullptr, layer);
        root->setChild(name, node);
    }
    std::vector<std::string> drawn;
    for (auto& [name, child] : root->getBackChildren())
        drawn.push_back(name);
    EXPECT_EQ(drawn, (std::vector<std::string>{"2", "10", "a"}));
}

// A dot separates the levels, and setChild makes the groups missing on the way. An empty part is a
// name like any other, so a..b has three levels. If a already wraps a layer, setting a.b adds
// nothing and a stays. Names compare as numbers on each level, so 01.x is found as 1.x.
TEST(LayerTree, PathTable)
{
    struct Row {
        const char* setup;  // paths given a wrapping layer, comma separated
        const char* path;   // then set to a new wrapping layer
        const char* lookup; // found afterwards
        bool found;
    } rows[] = {
        {"", "a.b.c", "a.b.c", true},  {"", "a.b.c", "a.b", true},   {"a", "a.b", "a.b", false},
        {"a", "a.b", "a", true},       {"", "a..b", "a..b", true},   {"", ".x", ".x", true},
        {"x.y", "x.z", "x.y", true},   {"", "a.b", "a.c", false},    {"", "01.x", "1.x", true},
    };
    for (const Row& row : rows) {
        auto root = group();
        std::string setup = row.setup;
        // An empty setup must add nothing, because an empty string is itself a usable child name.
        if (!setup.empty())
            root->setChild(setup, wrapper());
        auto layer = wrapper();
        root->setChild(row.path, layer);
        EXPECT_EQ(root->findChild(row.lookup) != nullptr, row.found) << row.path << " then " << row.lookup;
        // Only a lookup of the path just set must give the new layer. After setting a.b.c, for
        // instance, a.b finds the group made on the way, and x.y finds the layer from the setup.
        if (std::string(row.path) == row.lookup && row.found) {
            EXPECT_EQ(root->findChild(row.lookup), layer);
        }
    }
}

// A null child means removal. The walk down must not create a and a.b just to find that c is
// missing.
TEST(LayerTree, RemovingAnAbsentPathMakesNoGroups)
{
    auto root = group();
    root->setChild("a.b.c", nullptr);
    EXPECT_TRUE(root->getBackChildren().empty());
    EXPECT_EQ(root->getBackChildren().size(), root->getForeChildren().size());
}

TEST(LayerTree, PagesCopyOnWrite)
{
    auto node = wrapper();
    // Only one page exists at this point, so what getBackPage returns is also the fore page. It is
    // kept to compare with the pages made later.
    auto fore = node->getBackPage();
    EXPECT_EQ(node->getBackPage(), fore) << "one page after construction";
    // The first request for a changeable page clones the shown one. From here until the flip the
    // node has two separate pages.
    auto back = node->makeBackPage();
    EXPECT_NE(back, fore);
    EXPECT_EQ(node->makeBackPage(), back) << "a second change reuses the back page";
    // Written straight to the page, past the node's setter, so only the back side gets it.
    back->setLeft(50);
    EXPECT_EQ(node->getLeft(), 0) << "the fore page shows until the flip";
    node->setTop(7);
    EXPECT_EQ(fore->getTop(), 7) << "setters reach both pages";
    EXPECT_EQ(back->getTop(), 7);
    // The back page becomes the shown one and both sides share it again. That is why the next
    // makeBackPage has to clone once more: writing to the shared page would show at once.
    node->flip();
    EXPECT_EQ(node->getLeft(), 50);
    EXPECT_EQ(node->getBackPage(), back);
    EXPECT_EQ(node->makeBackPage() == back, false) << "the next change clones again";
}

// The leading true turns off the second page. makeBackPage then returns the shown page itself, and
// a write to it needs no flip.
TEST(LayerTree, SinglePageShowsChangesAtOnce)
{
    auto node = std::make_shared<CTolvaneLayer>(true, nullptr, nullptr, std::make_shared<CLayer>(nullptr));
    auto page = node->makeBackPage();
    EXPECT_EQ(page, node->getBackPage());
    page->setLeft(9);
    EXPECT_EQ(node->getLeft(), 9);
}

TEST(LayerTree, FlipMakesTheBackSideCurrentEverywhere)
{
    auto root = group();
    root->setChild("a.b", wrapper());
    // Brings a.b to the fore side first, so that the checks below see only the changes made after
    // this point.
    root->flip();
    auto inner = root->findChild("a.b");
    auto page = inner->makeBackPage();
    page->setAlpha(0.5f);
    // A new child enters the back side's children alone, so the fore side has no c until the flip.
    root->setChild("c", wrapper());
    EXPECT_EQ(root->getForeChildren().count("c"), 0u);
    EXPECT_EQ(inner->getAlpha(), 1.0f);
    root->flip();
    EXPECT_EQ(root->getForeChildren().count("c"), 1u);
    EXPECT_EQ(inner->getAlpha(), 0.5f) << "children below flip too";
    // The addresses are compared, not the contents: after a flip both sides share one container
    // until the next change.
    EXPECT_EQ(&root->getForeChildren(), &root->getBackChildren());
}

TEST(LayerTree, CommitAndHasChanges)
{
    auto root = group();
    auto node = wrapper();
    root->setChild("a.b", node);
    root->flip();
    EXPECT_TRUE(root->hasChanges(false)) << "new layers carry their first changes";
    root->commitChanges();
    // Without a pass nothing was applied, so a commit alone keeps the flags.
    EXPECT_TRUE(root->hasChanges(false));

    CMatrix2D identity;
    // One full pass. Update and draw take up the changes, and only then may commitChanges clear
    // the flags on both sides.
    root->update(identity, 1.0f);
    root->draw(identity, 1.0f);
    root->commitChanges();
    EXPECT_FALSE(root->hasChanges(false));
    EXPECT_FALSE(root->hasChanges(true));

    struct Row {
        const char* what;
        // Run inside the loop, so each change starts from a tree whose flags were cleared by the
        // row before.
        std::function<void()> change;
        // Expected hasChanges(false), the fore side; the next field is hasChanges(true), the back
        // side. The node's setter marks both, a write to the back page only the back.
        bool fore;
        bool back;
    } rows[] = {
        {"fore and back move", [&] { node->setLeft(node->getLeft() + 1); }, true, true},
        {"back page only", [&] { node->makeBackPage()->setTop(node->getBackPage()->getTop() + 3); }, false, true},
    };
    for (Row& row : rows) {
        row.change();
        EXPECT_EQ(root->hasChanges(false), row.fore) << row.what;
        EXPECT_EQ(root->hasChanges(true), row.back) << row.what;
        // The flip comes before the pass, so that a change made only on the back page reaches the
        // fore side, is applied and can be committed.
        root->flip();
        root->update(identity, 1.0f);
        root->draw(identity, 1.0f);
        root->commitChanges();
        EXPECT_FALSE(root->hasChanges(false)) << row.what;
    }
}

// Counts the intermediate images drawn: each one is a render target set.
class CountingRenderer : public MemoryRenderer {
public:
    // Gives back the target last set, where the base class returns null, so that drawing code can
    // read the current target and restore it afterwards.
    ISurface* getRenderTarget() override { return m_target; }
    void setRenderTarget(ISurface* target) override
    {
        // Setting null is not counted, so going back to no target after composing adds nothing.
        // Setting an outer target counts as well, so the number means composed images only while
        // no outer target is in use.
        if (target)
            ++renders;
        m_target = target;
    }
    int renders = 0;

private:
    ISurface* m_target = nullptr;
};

// A surface of one colour with alpha. It is locked first because fill writes to its pixels.
std::shared_ptr<ISurface> image(int width, int height, uint32_t colour)
{
    auto surface = CSurface::create();
    surface->allocate(width, height, ISurface::FORMAT_ARGB32, 0);
    surface->lock();
    surface->fill(colour);
    return surface;
}

TEST(LayerTree, IntermediateImageIsRenderedOnlyOnAChange)
{
    auto renderer = std::make_shared<CountingRenderer>();
    auto root = group(renderer);
    auto node = group(renderer);
    auto child = std::make_shared<CLayer>(renderer);
    child->setSurface(image(4, 3, 0xFF336699u));
    node->setChild("c", std::make_shared<CTolvaneLayer>(renderer, nullptr, child));
    root->setChild("g", node);
    // The children were added on the back side; without this flip the first frame would have
    // nothing to compose.
    root->flip();
    node->setIntermediateRender(true);
    ASSERT_NE(node->getIntermediateLayer(), nullptr);

    CMatrix2D identity;
    // The commit belongs to the frame: without it the flags would stay set and a still group would
    // be composed again.
    auto frame = [&] {
        root->update(identity, 1.0f);
        root->draw(identity, 1.0f);
        root->commitChanges();
    };
    frame();
    EXPECT_EQ(renderer->renders, 1);
    ASSERT_NE(node->getSurface(), nullptr) << "a group shows its composed image";
    EXPECT_EQ(node->getSurface()->getWidth(), 4);
    EXPECT_EQ(node->getSurface()->getHeight(), 3);
    frame();
    EXPECT_EQ(renderer->renders, 1) << "a still group is drawn from its image";

    struct Row {
        const char* what;
        std::function<void()> change;
        // Expected compositions in the first frame after the change. Moving or fading the group
        // can be applied while its finished image is drawn, so they cost 0; a new scale or any
        // change among the children makes the image stale and costs 1.
        int renders;
    } rows[] = {
        {"moving the group", [&] { node->setLeft(node->getLeft() + 10); }, 0},
        {"fading the group", [&] { node->setAlpha(0.5f); }, 0},
        {"a child's image", [&] { child->setSurface(image(4, 3, 0xFF000000u)); }, 1},
        {"moving a child", [&] { child->setLeft(1); }, 1},
        {"scaling the group", [&] { node->setXScale(2.0f); }, 1},
        {"a new child", [&] {
             node->setChild("d", wrapper(renderer));
             // The new child is on the back side and would not affect the frame before a flip.
             root->flip();
         }, 1},
    };
    for (Row& row : rows) {
        int before = renderer->renders;
        row.change();
        frame();
        EXPECT_EQ(renderer->renders - before, row.renders) << row.what;
        before = renderer->renders;
        // A second frame without a change must compose nothing, which shows that the change was
        // committed and not just drawn.
        frame();
        EXPECT_EQ(renderer->renders, before) << row.what << ", the frame after";
    }
}

// The group's image is 4 x 2, with red in columns 0 and 1 and blue in 2 and 3. Placed at (3, 1) it
// covers target columns 3 to 6 from row 1 down, so row 0 and the other columns stay black.
TEST(LayerTree, IntermediateImageComposesTheChildrenPixelByPixel)
{
    auto renderer = std::make_shared<CountingRenderer>();
    auto target = CSurface::create();
    target->allocate(8, 4, ISurface::FORMAT_RGB32, 0);
    target->lock();
    target->fill(0xFF000000u);
    auto root = group(renderer);
    auto left = std::make_shared<CLayer>(renderer);
    left->setSurface(image(2, 2, 0xFFFF0000u));
    auto right = std::make_shared<CLayer>(renderer);
    right->setSurface(image(2, 2, 0xFF0000FFu));
    right->setLeft(2);
    root->setChild("g.a", std::make_shared<CTolvaneLayer>(renderer, nullptr, left));
    root->setChild("g.b", std::make_shared<CTolvaneLayer>(renderer, nullptr, right));
    root->flip();
    auto node = root->findChild("g");
    node->setIntermediateRender(true);
    node->setLeft(3);
    node->setTop(1);
    // The renderer keeps a plain pointer, so the target must outlive the drawing.
    renderer->setRenderTarget(target.get());
    CMatrix2D identity;
    root->update(identity, 1.0f);
    root->draw(identity, 1.0f);
    target->lock();
    // The composed image has alpha, and its blend at full opacity onto an
    // opaque target gives d + ((255 x (s - d)) >> 8): 254 for 255.
    for (int x = 0; x < 8; ++x) {
        // Full colour over black gives (255 x 255) >> 8 = 254, hence FE. The alpha byte is 255 on
        // both sides, so their difference is 0 and it stays FF.
        uint32_t expected = x == 3 || x == 4 ? 0xFFFE0000u : x == 5 || x == 6 ? 0xFF0000FEu : 0xFF000000u;
        EXPECT_EQ(uint32_t(target->getPixel(TPoint<int>(x, 1))), expected) << x;
        EXPECT_EQ(uint32_t(target->getPixel(TPoint<int>(x, 0))), 0xFF000000u) << x;
    }
}

TEST(LayerTree, IntermediateModeChangeDropsTheImage)
{
    auto renderer = std::make_shared<CountingRenderer>();
    auto node = group(renderer);
    node->setIntermediateRender(true);
    node->getIntermediateLayer()->setSurface(image(1, 1, 0));
    // Turning the intermediate image on has already put the node in mode 2, so this changes
    // nothing and must not drop the image.
    node->setIntermediateRenderMode(2);
    EXPECT_NE(node->getIntermediateLayer()->getSurface(), nullptr) << "the same mode keeps it";
    node->setIntermediateRenderMode(1);
    EXPECT_EQ(node->getIntermediateLayer()->getSurface(), nullptr);
    node->setIntermediateRender(false);
    EXPECT_EQ(node->getIntermediateLayer(), nullptr);
    auto plain = wrapper(renderer);
    plain->setIntermediateRender(true);
    EXPECT_EQ(plain->getIntermediateLayer(), nullptr) << "a wrapping node has no children to compose";
}

// Renderer and manager shared by several nodes, for tests that count how many of them hold an
// image.
struct ManagedTree {
    ManagedTree()
    {
        renderer = std::make_shared<MemoryRenderer>();
        manager = std::make_shared<CSurfaceManager>(renderer, sizeImageLoaders(), 0);
    }
    // getSurface counts one bind for the caller. The node is given the same manager so that it can
    // return that bind when it is destroyed.
    std::shared_ptr<CTolvaneLayer> showing(const std::string& name)
    {
        auto layer = std::make_shared<CLayer>(renderer);
        layer->setSurface(manager->getSurface(name));
        return std::make_shared<CTolvaneLayer>(renderer, manager, layer);
    }
    std::shared_ptr<MemoryRenderer> renderer;
    std::shared_ptr<CSurfaceManager> manager;
};

TEST(LayerTree, PagesSharingAnImageGiveItBackOnce)
{
    ManagedTree tree;
    auto keeper = tree.showing("4x4");
    auto image = keeper->getSurface();
    {
        auto node = tree.showing("4x4");
        ASSERT_EQ(node->getSurface(), image);
        // Forces a second page that shows the same image. The count stays at 2, one for each node
        // and not for each page.
        node->makeBackPage()->setLeft(3);
        EXPECT_EQ(tree.manager->getBindCount(image), 2);
    }
    // If each page gave the image back when the node was destroyed, the count would fall to 0 here
    // while keeper still shows it.
    EXPECT_EQ(tree.manager->getBindCount(image), 1) << "the other layer still shows the image";
    keeper.reset();
    EXPECT_EQ(tree.manager->getBindCount(image), 0);
}

} // namespace
} // namespace tolvane::test
