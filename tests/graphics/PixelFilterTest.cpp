/*
 * Checks the pixel filters that a script block selects by its mode attribute. applyImageFilter
 * changes a given surface, while editPixels works on the image a node shows and first decides
 * whether to edit it in place or to give the node a copy. Both return an empty string on success
 * and a message otherwise. The surface manager's bind count tells whether another layer shows the
 * image, so the tests follow it through copies, failures and blends.
 */
#include "foundation/CScriptBlock.h"
#include "graphics/CAnimationLayer.h"
#include "graphics/CSurface.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/CTolvaneLayer.h"

#include "FakeSurface.h"
#include "MemoryRenderer.h"
#include "SizeImages.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace tolvane::test {
namespace {

using Pixel = std::array<int, 4>; // blue, green, red, alpha

// Builds the block a filter reads. An attribute left out of the map is absent, which is not the
// same as one with an empty value.
CScriptBlock block(const std::map<std::string, std::string>& attributes)
{
    CScriptBlock b("lyedit");
    for (auto& [key, value] : attributes)
        b.setAttribute(key, value);
    return b;
}

// One pixel high, four bytes for each pixel in the order of Pixel. The writing loop assumes a
// 32-bit format, so an 8-bit one must not be passed.
std::shared_ptr<ISurface> pixels(const std::vector<Pixel>& row, int format = ISurface::FORMAT_ARGB32)
{
    auto surface = CSurface::create();
    surface->allocate(int(row.size()), 1, format, 0);
    surface->lock();
    for (size_t x = 0; x < row.size(); ++x) {
        for (int i = 0; i < 4; ++i)
            surface->getRow(0)[x * 4 + i] = uint8_t(row[x][i]);
    }
    return surface;
}

Pixel at(ISurface& surface, int x, int y = 0)
{
    surface.lock();
    const uint8_t* p = surface.getRow(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

struct Fixture {
    std::shared_ptr<MemoryRenderer> renderer = std::make_shared<MemoryRenderer>();
    std::shared_ptr<CSurfaceManager> manager = std::make_shared<CSurfaceManager>(renderer, sizeImageLoaders(), 0);
    // With a null image the node wraps a layer that has no surface. An image passed in directly
    // did not come from the manager.
    std::shared_ptr<CTolvaneLayer> node(std::shared_ptr<ISurface> image = nullptr)
    {
        auto layer = std::make_shared<CLayer>(renderer);
        layer->setSurface(std::move(image));
        return std::make_shared<CTolvaneLayer>(renderer, manager, layer);
    }
    // Loads through the manager, so two nodes asking for the same name show the same surface and
    // add to its bind count.
    std::shared_ptr<CTolvaneLayer> showing(const std::string& name) { return node(manager->getSurface(name)); }
};

// Multiply computes (c x m) >> 8, so even white darkens: 10 x 255 = 2550 gives 9, and 255 gives
// 254. Add stops at 255 and includes alpha. Negative, gray, sepia and multiply leave alpha alone.
// A mode the filter does not know, or an empty one, changes nothing and is no error.
TEST(PixelFilter, FilterValueTable)
{
    const Pixel colour{10, 100, 200, 0x80};
    const Pixel white{255, 255, 255, 255};
    struct Row {
        const char* mode;
        // Six digits mean full alpha and eight carry their own, with or without 0x. Adding
        // 10203040 to {10, 100, 200, 0x80} gives 10 + 0x40 = 74, 100 + 0x30 = 148, 200 + 0x20 =
        // 232 and alpha 0x90, while 203040 fills alpha up to 255. Without the attribute multiply
        // uses zero, which gives black.
        const char* color; // nullptr: no attribute
        Pixel first, second;
    } rows[] = {
        {"negative", nullptr, {245, 155, 55, 0x80}, {0, 0, 0, 255}},
        {"gray", nullptr, {119, 119, 119, 0x80}, {255, 255, 255, 255}},
        {"sepia", nullptr, {67, 93, 112, 0x80}, {144, 199, 239, 255}},
        {"multiply", "FFFFFF", {9, 99, 199, 0x80}, {254, 254, 254, 255}},
        {"multiply", "0x80808080", {5, 50, 100, 0x80}, {127, 127, 127, 255}},
        {"multiply", nullptr, {0, 0, 0, 0x80}, {0, 0, 0, 255}},
        {"add", "FF0000", {10, 100, 255, 255}, {255, 255, 255, 255}},
        {"add", "0x00000000", {10, 100, 200, 0x80}, {255, 255, 255, 255}},
        {"add", "0x10203040", {74, 148, 232, 0x90}, {255, 255, 255, 255}},
        {"add", "0x203040", {74, 148, 232, 255}, {255, 255, 255, 255}},
        {"add", "203040", {74, 148, 232, 255}, {255, 255, 255, 255}},
        {"add", "10203040", {74, 148, 232, 0x90}, {255, 255, 255, 255}},
        {"mosaic", nullptr, colour, white},
        {"", nullptr, colour, white},
    };
    Fixture fixture;
    auto node = fixture.node();
    for (const Row& row : rows) {
        // Made anew for each row, because the filter writes into the surface it gets.
        auto image = pixels({colour, white});
        std::map<std::string, std::string> attributes{{"mode", row.mode}};
        if (row.color)
            attributes["color"] = row.color;
        EXPECT_EQ(node->applyImageFilter(image, block(attributes)), "") << row.mode;
        EXPECT_EQ(at(*image, 0), row.first) << row.mode << " " << (row.color ? row.color : "");
        EXPECT_EQ(at(*image, 1), row.second) << row.mode << " " << (row.color ? row.color : "");
    }
    auto image = pixels({colour});
    EXPECT_EQ(node->applyImageFilter(image, block({})), "") << "no mode";
    EXPECT_EQ(at(*image, 0), colour);
}

// The colour filters need 32-bit pixels. An 8-bit mask is passed over with an empty result, not an
// error.
TEST(PixelFilter, EightBitImagesStayUnchanged)
{
    Fixture fixture;
    auto mask = CSurface::create();
    mask->allocate(4, 1, ISurface::FORMAT_ALPHA8, 0);
    mask->lock();
    mask->getRow(0)[0] = 7;
    EXPECT_EQ(fixture.node()->applyImageFilter(mask, block({{"mode", "negative"}})), "");
    EXPECT_EQ(mask->getRow(0)[0], 7);
}

TEST(PixelFilter, BlendPlacesTheImage)
{
    struct Row {
        const char* file;
        // Null leaves the attribute out, which places the image at 0. At -10 a 12 x 12 image
        // covers only target pixels 0 and 1 each way, so (0, 0) is painted and (3, 3) is not. At
        // 10 it lies wholly outside the 4 x 4 target, and nothing is drawn.
        const char* left;
        const char* top;
        int targetFormat;
        Pixel inside;   // target (0, 0)
        Pixel outside;  // target (3, 3)
    } rows[] = {
        // Drawn from its pixel (10, 10) at the target's (0, 0).
        {"12x12:1:FF00FF00", "-10", "-10", ISurface::FORMAT_RGB32, {0, 255, 0, 255}, {1, 2, 3, 255}},
        {"2x2:1:FF00FF00", "10", "10", ISurface::FORMAT_RGB32, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {"12x12:1:FF00FF00", nullptr, nullptr, ISurface::FORMAT_RGB32, {0, 255, 0, 255}, {0, 255, 0, 255}},
        // Opaque onto alpha: colour copied, alpha set.
        {"1x1:1:0000FF00", "0", "0", ISurface::FORMAT_ARGB32, {0, 255, 0, 255}, {1, 2, 3, 255}},
    };
    for (const Row& row : rows) {
        Fixture fixture;
        auto target = CSurface::create();
        target->allocate(4, 4, row.targetFormat, 0);
        target->lock();
        // Stored as blue 1, green 2, red 3, so that an untouched pixel can be told from a painted
        // one and from swapped channels.
        target->fill(0xFF030201u);
        std::map<std::string, std::string> attributes{{"mode", "blend"}, {"file", row.file}};
        if (row.left)
            attributes["left"] = row.left;
        if (row.top)
            attributes["top"] = row.top;
        EXPECT_EQ(fixture.node()->applyImageFilter(target, block(attributes)), "") << row.file;
        EXPECT_EQ(at(*target, 0, 0), row.inside) << row.file;
        EXPECT_EQ(at(*target, 3, 3), row.outside) << row.file;
        // The blend binds the file's image only while it draws. A bind left over would keep the
        // image listed as in use.
        EXPECT_TRUE(fixture.manager->getBoundSurfaces().empty()) << "the blended image is given back at once";
    }
    Fixture fixture;
    auto target = pixels({{1, 2, 3, 4}});
    EXPECT_EQ(fixture.node()->applyImageFilter(target, block({{"mode", "blend"}, {"file", "missing"}})),
              "指定されたファイルは見つからないか、非対応形式です。");
    // A block with no file attribute gets the same message as a file that cannot be loaded.
    EXPECT_EQ(fixture.node()->applyImageFilter(target, block({{"mode", "blend"}})),
              "指定されたファイルは見つからないか、非対応形式です。");
}

TEST(PixelFilter, SharedImagesAreCopiedUnsharedEditedInPlace)
{
    Fixture fixture;
    auto other = fixture.showing("2x1");
    auto edited = fixture.showing("2x1");
    auto shared = other->getSurface();
    ASSERT_EQ(edited->getSurface(), shared);
    // Two nodes show the surface, so the filter has to work on a copy. The node then shows the
    // copy and returns its bind on the shared image, which leaves a count of 1.
    EXPECT_EQ(edited->editPixels(block({{"mode", "negative"}})), "");
    ASSERT_NE(edited->getSurface(), shared);
    // 255 - 0x10 = 0xEF and so on, with alpha kept.
    EXPECT_EQ(at(*edited->getSurface(), 0), (Pixel{0xEF, 0xDF, 0xBF, 0x80}));
    EXPECT_EQ(at(*shared, 0), (Pixel{0x10, 0x20, 0x40, 0x80})) << "the other layer keeps its picture";
    EXPECT_EQ(fixture.manager->getBindCount(shared), 1);

    // Nobody else shows it now: edited in place, and forgotten by the cache.
    EXPECT_EQ(other->editPixels(block({{"mode", "negative"}})), "");
    EXPECT_EQ(other->getSurface(), shared);
    EXPECT_EQ(at(*shared, 0), (Pixel{0xEF, 0xDF, 0xBF, 0x80}));
    // An image edited in place no longer matches its file. Had the cache kept it under its name,
    // this load would return the negative.
    auto reloaded = fixture.manager->getSurface("2x1");
    ASSERT_NE(reloaded, shared);
    EXPECT_EQ(at(*reloaded, 0), (Pixel{0x10, 0x20, 0x40, 0x80})) << "a later load reads the file afresh";
}

TEST(PixelFilter, AFailedCopyKeepsTheBind)
{
    Fixture fixture;
    auto other = fixture.showing("2x1");
    auto edited = fixture.showing("2x1");
    auto shared = edited->getSurface();
    class Unallocatable : public FakeSurface {
    public:
        Unallocatable() : FakeSurface(0, 0, 0) {}
        // Reports success without allocating anything, so the return value alone does not tell
        // that the copy is usable.
        bool allocate(int, int, int, uint32_t) override { return true; }
    };
    // Set after both layers have loaded, so that it affects the surface made for the copy and not
    // the loading.
    fixture.renderer->makeSurface = [] { return std::make_shared<Unallocatable>(); };
    EXPECT_EQ(edited->editPixels(block({{"mode", "negative"}})), "このレイヤーはピクセル操作できません。");
    EXPECT_EQ(edited->getSurface(), shared);
    // The old image may be given back only once the copy is ready. Doing it earlier would leave a
    // count of 1 with two layers still showing the image.
    EXPECT_EQ(fixture.manager->getBindCount(shared), 2) << "the node and its image stay as they were";
    EXPECT_EQ(at(*shared, 0), (Pixel{0x10, 0x20, 0x40, 0x80}));
}

// Two separate failures with their own messages: the layer has no surface at all, or it has one
// whose pixels cannot be edited.
TEST(PixelFilter, NodesWithoutReachablePixels)
{
    Fixture fixture;
    EXPECT_EQ(fixture.node()->editPixels(block({{"mode", "negative"}})), "このレイヤーにはサーフェイスがありません。");
    EXPECT_EQ(fixture.node(std::make_shared<FakeSurface>(2, 2, 2))->editPixels(block({{"mode", "negative"}})),
              "このレイヤーはピクセル操作できません。");
}

TEST(PixelFilter, AnimationFramesAreEditedUntilOneFails)
{
    Fixture fixture;
    auto animation = std::make_shared<CAnimationLayer>(fixture.renderer);
    auto first = std::make_shared<CLayer>(fixture.renderer);
    first->setSurface(pixels({{1, 2, 3, 4}}));
    auto second = std::make_shared<CLayer>(fixture.renderer);
    animation->setFrames(first);
    // The second frame has no surface yet, so the walk edits the first frame and then stops there.
    // Nothing is undone on failure.
    animation->addFrame(second, 100);
    auto node = std::make_shared<CTolvaneLayer>(fixture.renderer, fixture.manager, animation);
    EXPECT_EQ(node->editPixels(block({{"mode", "negative"}})),
              "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。");
    EXPECT_EQ(at(*first->getSurface(), 0), (Pixel{254, 253, 252, 4})) << "the first frame keeps its change";

    // Now the frame has a surface, but not one that allows pixel access, which gives a different
    // message.
    second->setSurface(std::make_shared<FakeSurface>(1, 1, 2));
    EXPECT_EQ(node->editPixels(block({{"mode", "negative"}})),
              "このアニメーションレイヤーにはピクセル操作できないフレームがあります。");

    second->setSurface(pixels({{9, 9, 9, 9}}));
    // A null frame marks the end. The frame added after it has no surface and would make the edit
    // fail if the walk went on, so the empty result shows that it stopped.
    animation->addFrame(nullptr, 200);
    animation->addFrame(std::make_shared<CLayer>(fixture.renderer), 300);
    EXPECT_EQ(node->editPixels(block({{"mode", "negative"}})), "") << "the end mark ends the walk";
    EXPECT_EQ(at(*second->getSurface(), 0), (Pixel{246, 246, 246, 9}));
}

} // namespace
} // namespace tolvane::test
