/*
 * Checks a single layer without a renderer: which change flags its setters raise, which masks it
 * accepts, and how its properties are read from and written to text. Script attributes pass
 * through applyLayerProperties() into the setters, and exportLayerProperties() hands the values to
 * two callbacks, one for integers and one for texts. Change flags pile up until update(), draw()
 * and commitChanges() have run in that order, so tests that look for new flags run them first.
 * Much of the work is done by tables whose rows get a fresh layer.
 */
#include "FakeSurface.h"
#include "graphics/CLayer.h"
#include "foundation/CScriptBlock.h"
#include "graphics/LayerProperties.h"
#include "graphics/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace tolvane;
using tolvane::test::FakeSurface;

namespace {

// Short names for the change bits, which the tests combine and mask.
constexpr int32_t MATRIX = IDisplayObject::CHANGE_MATRIX;
constexpr int32_t ALPHA = IDisplayObject::CHANGE_ALPHA;
constexpr int32_t CONTENT = IDisplayObject::CHANGE_CONTENT;
constexpr int32_t VISIBLE = IDisplayObject::CHANGE_VISIBLE;
constexpr int32_t COLORKEY = IDisplayObject::CHANGE_COLORKEY;

TEST(Layer, SettersMarkOnlyRealChanges)
{
    CLayer layer(nullptr);
    // A new layer starts with these two bits set, so the checks below look for what is added to
    // them.
    EXPECT_EQ(layer.getChangeFlags(), MATRIX | CONTENT);
    // These three values are the defaults of a new layer, so setting them marks nothing.
    layer.setAlpha(1.0f);
    layer.setVisible(true);
    layer.setColorMultiply(0xFFFFFF);
    EXPECT_EQ(layer.getChangeFlags(), MATRIX | CONTENT);
    layer.setVisible(false);
    EXPECT_EQ(layer.getChangeFlags(), MATRIX | CONTENT | VISIBLE);
    layer.setAlpha(0.0f);
    EXPECT_EQ(layer.getChangeFlags(), MATRIX | CONTENT | VISIBLE | ALPHA);

    // Whole turns are dropped and the sign is kept: 370.5 becomes 10.5 and -370.5 becomes -10.5,
    // not 349.5.
    struct {
        float in, stored;
    } angles[] = {{370.5f, 10.5f}, {-370.5f, -10.5f}, {720.0f, 0.0f}, {359.0f, 359.0f}};
    for (auto& a : angles) {
        layer.setRotate(a.in);
        EXPECT_FLOAT_EQ(layer.getRotate(), a.stored) << a.in;
    }
}

TEST(Layer, MaskIsAcceptedOnlyForTheImageItBelongsTo)
{
    CLayer layer(nullptr);
    auto image = std::make_shared<FakeSurface>(4, 3, ISurface::FORMAT_ARGB32);
    auto mask = std::make_shared<FakeSurface>(4, 3, ISurface::FORMAT_ALPHA8);

    // The mask is checked against the image at the time of the call and is not kept for later, so
    // the image has to be set first.
    layer.setMaskSurface(mask);
    EXPECT_EQ(layer.getMaskSurface(), nullptr) << "no image yet";
    layer.setSurface(image);
    layer.setMaskSurface(mask);
    EXPECT_EQ(layer.getMaskSurface(), mask);
    // One has the wrong width, the other the right size but the wrong format.
    layer.setMaskSurface(std::make_shared<FakeSurface>(5, 3, ISurface::FORMAT_ALPHA8));
    layer.setMaskSurface(std::make_shared<FakeSurface>(4, 3, ISurface::FORMAT_ARGB32));
    EXPECT_EQ(layer.getMaskSurface(), mask) << "refused masks leave the old one";
    // Setting the very same image again is enough to drop the mask, so a caller has to set it anew
    // afterwards.
    layer.setSurface(image);
    EXPECT_EQ(layer.getMaskSurface(), nullptr) << "a new image drops the mask";
}

TEST(Layer, ColourKeyModeMarksTheKey)
{
    CLayer layer(nullptr);
    CLayer keyed(nullptr);
    // Entering colour-key mode marks the key besides the mode. The additive mode below leaves the
    // key alone.
    keyed.setLayerMode(ILayer::LAYERMODE_COLORKEY);
    EXPECT_EQ(keyed.getChangeFlags() & (IDisplayObject::CHANGE_LAYERMODE | COLORKEY),
              IDisplayObject::CHANGE_LAYERMODE | COLORKEY);
    layer.setLayerMode(ILayer::LAYERMODE_ADD);
    EXPECT_FALSE(layer.getChangeFlags() & COLORKEY);
}

TEST(Layer, SizeFollowsClipPerDirection)
{
    CLayer layer(nullptr);
    // A clip extent of zero means no limit in that direction: the width comes from the image, 200,
    // and the height from the clip, 50.
    layer.setClipRect(TRect<float>(0, 0, 0, 50));
    EXPECT_EQ(layer.getWidth(), 0) << "no image";
    layer.setSurface(std::make_shared<FakeSurface>(200, 100, ISurface::FORMAT_ARGB32));
    EXPECT_EQ(layer.getWidth(), 200);
    EXPECT_EQ(layer.getHeight(), 50);
}

TEST(Layer, EventHandlersByKind)
{
    CLayer layer(nullptr);
    int clicks = 0;
    layer.setEventHandler(ILayer::EVENT_CLICK, [&] { ++clicks; });
    // Kinds run from 0 to 5, so 6 is one past the end. The handler must be dropped; if it replaced
    // the click handler, the count would become 100 instead of 1.
    layer.setEventHandler(static_cast<ILayer::EVENT_TYPE>(6), [&] { clicks += 100; });
    layer.getEventHandler(ILayer::EVENT_CLICK)();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(layer.getEventHandler(static_cast<ILayer::EVENT_TYPE>(6)));
    // A kind below the range reads as disabled, while the valid kinds start out enabled.
    EXPECT_FALSE(layer.isEventEnabled(static_cast<ILayer::EVENT_TYPE>(-1)));
    EXPECT_TRUE(layer.isEventEnabled(ILayer::EVENT_DRAGOUT));
    layer.setEventHandler(ILayer::EVENT_CLICK, nullptr);
    EXPECT_FALSE(layer.getEventHandler(ILayer::EVENT_CLICK));
}

TEST(LayerProperties, ExportWritesIntegersAndTexts)
{
    auto layer = std::make_shared<CLayer>(nullptr);
    // Integers are cut off, not rounded: 10.9 is exported as 10.
    layer->setLeft(10.9f);
    layer->setAlpha(128.0f / 255.0f);
    layer->setXScale(53.0f / 100.0f);
    layer->setYScale(0.5f);
    // Left, top, width and height, and written out in that form. The drag area below is built from
    // its edges and written out as edges.
    layer->setClipRect(TRect<float>(10, 20, 100, 50));
    layer->setShaderConstants({{"a", {1.0f, 2.5f}}});
    layer->setDragArea(TRect<float>::fromEdges(0, 0, 639, 479));

    std::map<std::string, int32_t> ints;
    std::map<std::string, std::string> texts;
    // The store only forwards names and values, so the maps catch what the export writes. They
    // must outlive it, being captured by reference.
    CLayerPropertyStore store{[&](const std::string& n, int32_t v) { ints[n] = v; },
                              [&](const std::string& n, const std::string& v) { texts[n] = v; }};
    exportLayerProperties(layer, store, "p.");

    EXPECT_EQ(ints["p.left"], 10);
    EXPECT_EQ(ints["p.alpha"], 128);
    EXPECT_EQ(ints["p.xscale"], 52) << "single-precision product 52.999996 truncates";
    EXPECT_EQ(ints["p.yscale"], 50);
    EXPECT_EQ(ints["p.visible"], 1);
    EXPECT_EQ(ints["p.colormultiply"], 16777215);
    // Counted instead of read, because operator[] would add the missing name with 0 and hide that
    // nothing was exported.
    EXPECT_EQ(ints.count("p.surfacewidth"), 0u) << "no image";
    EXPECT_EQ(ints["p.width"], 0);
    EXPECT_EQ(texts["p.clip"], "10,20,100,50");
    // Lists are flattened: a size entry, then entries numbered from 0, for the constants and again
    // for the values in each.
    EXPECT_EQ(ints["p.shaderconstant.size"], 1);
    EXPECT_EQ(texts["p.shaderconstant.0.name"], "a");
    EXPECT_EQ(ints["p.shaderconstant.0.data.size"], 2);
    EXPECT_EQ(texts["p.shaderconstant.0.data.1"], "2.5");
    EXPECT_EQ(texts["p.dragarea"], "0,0,639,479");

    layer->setSurface(std::make_shared<FakeSurface>(320, 240, ISurface::FORMAT_ARGB32));
    // A second prefix keeps these results apart from the first export in the same maps.
    exportLayerProperties(layer, store, "q.");
    EXPECT_EQ(ints["q.surfacewidth"], 320);
    EXPECT_EQ(ints["q.width"], 100) << "the clip decides the size";
}

// Checks for each setter that the expected flags are raised and that no others are added.
TEST(Layer, SetterFlagTable)
{
    constexpr int32_t LAYERMODE = IDisplayObject::CHANGE_LAYERMODE;
    auto image = std::make_shared<FakeSurface>(4, 3, ISurface::FORMAT_ARGB32);
    struct Row {
        const char* what;
        // Null means a layer without an image. A row that needs the image but no other preparation
        // passes an empty function.
        void (*prepare)(CLayer&);
        // Plain function pointers, so the lambdas in the table cannot capture; the image is passed
        // in instead.
        void (*change)(CLayer&, std::shared_ptr<ISurface>);
        // The flags the change must raise. Equal constants and clips are compared by value and
        // give 0, while an image or texture list set again raises CONTENT even when it is the
        // same.
        int32_t flags;
    } rows[] = {
        {"colour-key mode", nullptr, [](CLayer& l, auto) { l.setLayerMode(ILayer::LAYERMODE_COLORKEY); },
         LAYERMODE | COLORKEY},
        {"image in colour-key mode", [](CLayer& l) { l.setLayerMode(ILayer::LAYERMODE_COLORKEY); },
         [](CLayer& l, auto i) { l.setSurface(i); }, CONTENT | COLORKEY},
        {"same image again", [](CLayer&) {}, [](CLayer& l, auto i) { l.setSurface(i); }, CONTENT},
        {"key colour", nullptr, [](CLayer& l, auto) { l.setTransparentColor(0x00FF00); }, COLORKEY},
        {"same constants", [](CLayer& l) { l.setShaderConstants({{"a", {1, 2}}}); },
         [](CLayer& l, auto) { l.setShaderConstants({{"a", {1, 2}}}); }, 0},
        {"constants with another value", [](CLayer& l) { l.setShaderConstants({{"a", {1, 2}}}); },
         [](CLayer& l, auto) { l.setShaderConstants({{"a", {1, 3}}}); }, CONTENT},
        {"same textures", [](CLayer& l) { l.setShaderTextures({}); }, [](CLayer& l, auto) { l.setShaderTextures({}); },
         CONTENT},
        {"same clip", [](CLayer& l) { l.setClipRect(TRect<float>(1, 2, 3, 4)); },
         [](CLayer& l, auto) { l.setClipRect(TRect<float>(1, 2, 3, 4)); }, 0},
        {"mask transition", nullptr, [](CLayer& l, auto) { l.setMaskTransition(8, 100); }, CONTENT},
        {"threshold, drag and area mark nothing", nullptr,
         [](CLayer& l, auto) {
             // These three affect how the pointer is handled, not how the layer is drawn, so there
             // is nothing to mark.
             l.setClickableThreshold(10);
             l.setDraggable(true);
             l.setDragArea(TRect<float>(0, 0, 5, 5));
         },
         0},
        {"filters", nullptr,
         [](CLayer& l, auto) {
             l.setNegative(true);
             l.setGrayscale(true);
         },
         CONTENT},
    };
    for (const Row& r : rows) {
        CLayer layer(nullptr);
        // The image goes in before the preparation, so a row can set colour-key mode on a layer
        // that already has one.
        if (r.prepare)
            layer.setSurface(image);
        if (r.prepare)
            r.prepare(layer);
        // Forget what the preparation marked.
        layer.update(CMatrix2D(), 1);
        layer.draw(CMatrix2D(), 1);
        // Comes last in the frame, after update() and draw(), so the flags raised so far are dealt
        // with before the change is measured.
        layer.commitChanges();
        // Flags that still stand are noted here, so they are not blamed on the change.
        int32_t before = layer.getChangeFlags();
        r.change(layer, image);
        int32_t after = layer.getChangeFlags();
        // Holds for any result when a row expects 0; such rows are decided by the next check.
        EXPECT_EQ(after & r.flags, r.flags) << r.what;
        // Keeps the bits that are new and not expected. With LAYERMODE expected alone, a new
        // COLORKEY bit would remain and fail the row.
        EXPECT_EQ(after & ~before & ~r.flags, 0) << r.what;
    }
}

TEST(Layer, MaskTable)
{
    // A mask needs the image's exact size and the 8-bit format, and the image itself must be one
    // of the 32-bit formats.
    struct Row {
        const char* what;
        int imageFormat; // -1: no image
        int maskWidth, maskHeight, maskFormat;
        bool accepted;
    } rows[] = {
        {"8-bit mask of the image's size", ISurface::FORMAT_ARGB32, 4, 3, ISurface::FORMAT_ALPHA8, true},
        {"on an image without alpha", ISurface::FORMAT_RGB32, 4, 3, ISurface::FORMAT_ALPHA8, true},
        {"wider", ISurface::FORMAT_ARGB32, 5, 3, ISurface::FORMAT_ALPHA8, false},
        {"shorter", ISurface::FORMAT_ARGB32, 4, 2, ISurface::FORMAT_ALPHA8, false},
        {"32-bit mask", ISurface::FORMAT_ARGB32, 4, 3, ISurface::FORMAT_ARGB32, false},
        {"on an 8-bit image", ISurface::FORMAT_ALPHA8, 4, 3, ISurface::FORMAT_ALPHA8, false},
        {"without an image", -1, 4, 3, ISurface::FORMAT_ALPHA8, false},
    };
    for (const Row& r : rows) {
        CLayer layer(nullptr);
        if (r.imageFormat >= 0)
            layer.setSurface(std::make_shared<FakeSurface>(4, 3, r.imageFormat));
        // Stays null where the image cannot carry a mask, so a refusal then leaves the layer
        // without one. On the other images a good mask is set first, to show that a refusal keeps
        // it.
        std::shared_ptr<ISurface> old;
        if (r.imageFormat == ISurface::FORMAT_ARGB32 || r.imageFormat == ISurface::FORMAT_RGB32) {
            old = std::make_shared<FakeSurface>(4, 3, ISurface::FORMAT_ALPHA8);
            layer.setMaskSurface(old);
        }
        auto mask = std::make_shared<FakeSurface>(r.maskWidth, r.maskHeight, r.maskFormat);
        layer.setMaskSurface(mask);
        EXPECT_EQ(layer.getMaskSurface(), r.accepted ? mask : old) << r.what;
    }
    CLayer layer(nullptr);
    layer.setSurface(std::make_shared<FakeSurface>(4, 3, ISurface::FORMAT_ARGB32));
    layer.setMaskSurface(std::make_shared<FakeSurface>(4, 3, ISurface::FORMAT_ALPHA8));
    // Null is not put through the size and format checks; it clears the mask.
    layer.setMaskSurface(nullptr);
    EXPECT_EQ(layer.getMaskSurface(), nullptr) << "an empty mask removes it";
}

// Builds a script block from name and value pairs.
CScriptBlock blockOf(std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    CScriptBlock block("lyprop");
    for (const auto& [k, v] : attributes)
        block.setAttribute(k, v);
    return block;
}

TEST(LayerProperties, ApplyTable)
{
    // Rows hold attributes as a script would write them. Numbers may have leading blanks and
    // trailing text, so " 12.5px" is 12.5. Scales are percentages and alpha runs to 255. Scales
    // and angles that are not finite leave the old value, while text without a number reads as 0.
    struct Row {
        const char* what;
        std::vector<std::pair<const char*, const char*>> attributes;
        // Gets the layer after the attributes were applied. Comparisons are exact, so the
        // conversion must round just as the expression in the row does.
        bool (*check)(const CLayer&);
    } rows[] = {
        {"positions", {{"left", " 12.5px"}, {"top", "-3e1"}},
         [](const CLayer& l) { return l.getLeft() == 12.5f && l.getTop() == -30; }},
        {"alpha of 128", {{"alpha", "128"}}, [](const CLayer& l) { return l.getAlpha() == 128.0f / 255.0f; }},
        {"anchor", {{"anchorx", "7"}, {"anchory", "0x10"}},
         [](const CLayer& l) { return l.getAnchorX() == 7 && l.getAnchorY() == 16; }},
        {"scale in percent", {{"xscale", "53"}, {"yscale", "200"}},
         [](const CLayer& l) { return l.getXScale() == 0.53f && l.getYScale() == 2.0f; }},
        {"rotation reduced", {{"rotate", "370.5"}}, [](const CLayer& l) { return l.getRotate() == 10.5f; }},
        {"not a number is 0", {{"left", "abc"}}, [](const CLayer& l) { return l.getLeft() == 0; }},
        {"nan, inf and 1e40 scales are ignored", {{"xscale", "nan"}, {"yscale", "1e40"}, {"rotate", "inf"}},
         [](const CLayer& l) { return l.getXScale() == 1 && l.getYScale() == 1 && l.getRotate() == 0; }},
        {"only 0 is false", {{"reversex", "false"}, {"reversey", "0"}, {"visible", ""}},
         [](const CLayer& l) { return l.getReverseX() && !l.getReverseY() && l.getVisible(); }},
        {"clip of four numbers", {{"clip", "10,20,100,50"}},
         [](const CLayer& l) {
             const auto& c = l.getClipRect();
             // The edges are inclusive: left 10 and width 100 give right 109, top 20 and height 50
             // give bottom 69.
             return c.getLeft() == 10 && c.getTop() == 20 && c.getRight() == 109 && c.getBottom() == 69;
         }},
        {"clip of three numbers is ignored", {{"clip", "10,20,100"}},
         [](const CLayer& l) { return l.getClipRect().getWidth() == 0; }},
        {"layer modes", {{"layermode", "screen"}}, [](const CLayer& l) { return l.getLayerMode() == 4; }},
        {"unknown mode word", {{"layermode", "colorkey"}}, [](const CLayer& l) { return l.getLayerMode() == 0; }},
        {"filters", {{"negative", "1"}, {"grayscale", "yes"}},
         [](const CLayer& l) { return l.getNegative() && l.getGrayscale(); }},
        {"colour multiplier in hexadecimal", {{"colormultiply", "0x80ff00"}},
         [](const CLayer& l) { return l.getColorMultiply() == 0x80FF00; }},
        {"shader name", {{"shader", "blur"}}, [](const CLayer& l) { return l.getShaderName() == "blur"; }},
        {"hidden", {{"visible", "0"}}, [](const CLayer& l) { return !l.getVisible(); }},
        {"shader constants from named attributes", {{"shaderconstant", "a,b"}, {"a", "1,2"}},
         [](const CLayer& l) {
             // "b" is listed but has no attribute of its own, so it is left out. The new list
             // replaces the old one instead of adding to it.
             auto c = l.getShaderConstants();
             return c.size() == 1 && c[0].name == "a" && c[0].data == std::vector<float>{1, 2};
         }},
        {"empty constant list clears", {{"shaderconstant", ""}},
         [](const CLayer& l) { return l.getShaderConstants().empty(); }},
    };
    for (const Row& r : rows) {
        auto layer = std::make_shared<CLayer>(nullptr);
        // A constant is set beforehand, so that clearing or replacing the list can be told apart
        // from never having had one.
        layer->setShaderConstants({{"old", {9}}});
        // This row expects 0, so it begins at mode 0 and not at the mode of a new layer.
        if (std::string(r.what) == "unknown mode word")
            layer->setLayerMode(0);
        CScriptBlock block("lyprop");
        for (const auto& [k, v] : r.attributes)
            block.setAttribute(k, v);
        // Runs once on the whole block, since some attributes refer to others by name, as
        // shaderconstant does.
        applyLayerProperties(layer, block);
        EXPECT_TRUE(r.check(*layer)) << r.what;
    }
}

TEST(LayerProperties, AbsentAttributesMarkNothing)
{
    auto layer = std::make_shared<CLayer>(nullptr);
    // A new layer has flags set, so a frame is run to clear them. The test then needs the count to
    // stay at exactly 0.
    layer->update(CMatrix2D(), 1);
    layer->draw(CMatrix2D(), 1);
    layer->commitChanges();
    // The three known values convert exactly to the defaults: 255 / 255 and 100 / 100 are both 1.
    // The unknown attribute is passed over.
    applyLayerProperties(layer, blockOf({{"left", "0"}, {"alpha", "255"}, {"xscale", "100"}, {"other", "5"}}));
    EXPECT_EQ(layer->getChangeFlags(), 0);
}

TEST(LayerProperties, EveryAlphaRoundTrips)
{
    std::map<std::string, int32_t> ints;
    CLayerPropertyStore store{[&](const std::string& n, int32_t v) { ints[n] = v; },
                              [](const std::string&, const std::string&) {}};
    // Import divides by 255 and export multiplies and cuts off, so a product just below a whole
    // number would lose 1, as a scale of 53 does when it comes out as 52. No alpha value may do
    // that.
    for (int alpha = 0; alpha <= 255; ++alpha) {
        auto layer = std::make_shared<CLayer>(nullptr);
        // The temporary string lives until the end of this statement, so its pointer is valid
        // while the block is built and applied.
        applyLayerProperties(layer, blockOf({{"alpha", std::to_string(alpha).c_str()}}));
        exportLayerProperties(layer, store, "");
        EXPECT_EQ(ints["alpha"], alpha);
    }
}

TEST(LayerProperties, ExportedTexts)
{
    auto layer = std::make_shared<CLayer>(nullptr);
    // The values are chosen for their text form: fractions, a negative, exponents, a negative zero
    // and a number too long for a float.
    applyLayerProperties(layer, blockOf({{"clip", "0.5,-2,1e3,3.25"},
                                         {"shaderconstant", "k"},
                                         {"k", "0.1,-0,1e-7,123456789"},
                                         {"xscale", "50"}}));
    layer->setDragArea(TRect<float>::fromEdges(1.5f, 2, 640, 480));
    std::map<std::string, int32_t> ints;
    std::map<std::string, std::string> texts;
    CLayerPropertyStore store{[&](const std::string& n, int32_t v) { ints[n] = v; },
                              [&](const std::string& n, const std::string& v) { texts[n] = v; }};
    exportLayerProperties(layer, store, "v.");
    // Short values print without padding, and 1e3 comes back as 1000.
    EXPECT_EQ(texts["v.clip"], "0.5,-2,1000,3.25");
    EXPECT_EQ(texts["v.dragarea"], "1.5,2,640,480");
    EXPECT_EQ(ints["v.xscale"], 50);
    // Nine significant digits are enough to read the same float back, so 0.1 shows its rounding.
    EXPECT_EQ(texts["v.shaderconstant.0.data.0"], "0.100000001");
    // The sign of a negative zero survives both reading and writing.
    EXPECT_EQ(texts["v.shaderconstant.0.data.1"], "-0");
    EXPECT_EQ(texts["v.shaderconstant.0.data.2"], "1.00000001e-07");
    // Floats of this size are 8 apart, and 123456792 is the one nearest to 123456789.
    EXPECT_EQ(texts["v.shaderconstant.0.data.3"], "123456792");
    EXPECT_EQ(formatPropertyFloat(std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ(formatPropertyFloat(-std::numeric_limits<float>::infinity()), "-inf");
    // Takes NaN as well, which prints without a sign or number.
    EXPECT_EQ(formatPropertyFloat(std::nanf("")), "nan");
}

TEST(LayerProperties, NumbersReadAsAtof)
{
    // Blanks are skipped and the longest leading number is used, with 0 when there is none: "
    // -4.5e1x" gives -45, while "--1" and "." give 0. Hexadecimal is read too, and 1e-400 is too
    // small and becomes 0.
    struct Row {
        const char* text;
        float value;
    } rows[] = {{"12", 12},     {"  -4.5e1x", -45}, {"+.5", 0.5f}, {"", 0},        {"--1", 0},
                {"1e-400", 0},  {"0x1A", 26},       {".", 0},      {"7.", 7},      {"\t3", 3}};
    for (const Row& r : rows)
        EXPECT_EQ(parsePropertyFloat(r.text), r.value) << r.text;
    // 1e40 fits a double but not a float, so it turns into infinity. That is why applying it as a
    // scale is ignored.
    EXPECT_TRUE(std::isinf(parsePropertyFloat("1e40")));
    EXPECT_TRUE(std::isinf(parsePropertyFloat("-inf")));
    // Tested apart from the table because NaN is not equal to itself.
    EXPECT_TRUE(std::isnan(parsePropertyFloat("nan")));
}

} // namespace
