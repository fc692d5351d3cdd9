#include "FakeSurface.h"
#include "graphics/CLayer.h"
#include "graphics/LayerProperties.h"

#include <gtest/gtest.h>

#include <map>

using namespace tolvane;
using tolvane::test::FakeSurface;

namespace {

constexpr int32_t MATRIX = IDisplayObject::CHANGE_MATRIX;
constexpr int32_t ALPHA = IDisplayObject::CHANGE_ALPHA;
constexpr int32_t CONTENT = IDisplayObject::CHANGE_CONTENT;
constexpr int32_t VISIBLE = IDisplayObject::CHANGE_VISIBLE;
constexpr int32_t COLORKEY = IDisplayObject::CHANGE_COLORKEY;

TEST(Layer, SettersMarkOnlyRealChanges)
{
    CLayer layer(nullptr);
    EXPECT_EQ(layer.getChangeFlags(), MATRIX | CONTENT);
    layer.setAlpha(1.0f);
    layer.setVisible(true);
    layer.setColorMultiply(0xFFFFFF);
    EXPECT_EQ(layer.getChangeFlags(), MATRIX | CONTENT);
    layer.setVisible(false);
    EXPECT_EQ(layer.getChangeFlags(), MATRIX | CONTENT | VISIBLE);
    layer.setAlpha(0.0f);
    EXPECT_EQ(layer.getChangeFlags(), MATRIX | CONTENT | VISIBLE | ALPHA);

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

    layer.setMaskSurface(mask);
    EXPECT_EQ(layer.getMaskSurface(), nullptr) << "no image yet";
    layer.setSurface(image);
    layer.setMaskSurface(mask);
    EXPECT_EQ(layer.getMaskSurface(), mask);
    layer.setMaskSurface(std::make_shared<FakeSurface>(5, 3, ISurface::FORMAT_ALPHA8));
    layer.setMaskSurface(std::make_shared<FakeSurface>(4, 3, ISurface::FORMAT_ARGB32));
    EXPECT_EQ(layer.getMaskSurface(), mask) << "refused masks leave the old one";
    layer.setSurface(image);
    EXPECT_EQ(layer.getMaskSurface(), nullptr) << "a new image drops the mask";
}

TEST(Layer, ColourKeyModeMarksTheKey)
{
    CLayer layer(nullptr);
    CLayer keyed(nullptr);
    keyed.setLayerMode(ILayer::LAYERMODE_COLORKEY);
    EXPECT_EQ(keyed.getChangeFlags() & (IDisplayObject::CHANGE_LAYERMODE | COLORKEY),
              IDisplayObject::CHANGE_LAYERMODE | COLORKEY);
    layer.setLayerMode(ILayer::LAYERMODE_ADD);
    EXPECT_FALSE(layer.getChangeFlags() & COLORKEY);
}

TEST(Layer, SizeFollowsClipPerDirection)
{
    CLayer layer(nullptr);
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
    layer.setEventHandler(static_cast<ILayer::EVENT_TYPE>(6), [&] { clicks += 100; });
    layer.getEventHandler(ILayer::EVENT_CLICK)();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(layer.getEventHandler(static_cast<ILayer::EVENT_TYPE>(6)));
    EXPECT_FALSE(layer.isEventEnabled(static_cast<ILayer::EVENT_TYPE>(-1)));
    EXPECT_TRUE(layer.isEventEnabled(ILayer::EVENT_DRAGOUT));
    layer.setEventHandler(ILayer::EVENT_CLICK, nullptr);
    EXPECT_FALSE(layer.getEventHandler(ILayer::EVENT_CLICK));
}

TEST(LayerProperties, ExportWritesIntegersAndTexts)
{
    auto layer = std::make_shared<CLayer>(nullptr);
    layer->setLeft(10.9f);
    layer->setAlpha(128.0f / 255.0f);
    layer->setXScale(53.0f / 100.0f);
    layer->setYScale(0.5f);
    layer->setClipRect(TRect<float>(10, 20, 100, 50));
    layer->setShaderConstants({{"a", {1.0f, 2.5f}}});
    layer->setDragArea(TRect<float>::fromEdges(0, 0, 639, 479));

    std::map<std::string, int32_t> ints;
    std::map<std::string, std::string> texts;
    CLayerPropertyStore store{[&](const std::string& n, int32_t v) { ints[n] = v; },
                              [&](const std::string& n, const std::string& v) { texts[n] = v; }};
    exportLayerProperties(layer, store, "p.");

    EXPECT_EQ(ints["p.left"], 10);
    EXPECT_EQ(ints["p.alpha"], 128);
    EXPECT_EQ(ints["p.xscale"], 52) << "single-precision product 52.999996 truncates";
    EXPECT_EQ(ints["p.yscale"], 50);
    EXPECT_EQ(ints["p.visible"], 1);
    EXPECT_EQ(ints["p.colormultiply"], 16777215);
    EXPECT_EQ(ints.count("p.surfacewidth"), 0u) << "no image";
    EXPECT_EQ(ints["p.width"], 0);
    EXPECT_EQ(texts["p.clip"], "10,20,100,50");
    EXPECT_EQ(ints["p.shaderconstant.size"], 1);
    EXPECT_EQ(texts["p.shaderconstant.0.name"], "a");
    EXPECT_EQ(ints["p.shaderconstant.0.data.size"], 2);
    EXPECT_EQ(texts["p.shaderconstant.0.data.1"], "2.5");
    EXPECT_EQ(texts["p.dragarea"], "0,0,639,479");

    layer->setSurface(std::make_shared<FakeSurface>(320, 240, ISurface::FORMAT_ARGB32));
    exportLayerProperties(layer, store, "q.");
    EXPECT_EQ(ints["q.surfacewidth"], 320);
    EXPECT_EQ(ints["q.width"], 100) << "the clip decides the size";
}

} // namespace
