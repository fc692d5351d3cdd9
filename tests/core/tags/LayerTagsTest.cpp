// The layer tags: layers made from images and colours, deleted, renamed and
// configured, with the replay records each keeps for a slot load.

#include "tests/core/tags/StageTagSupport.h"

#include "graphics/CLayer.h"
#include "text/CLinkableTextLayer.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// Also expected when the colour fallback lacks a part or the mask is unsuitable, not only when a
// file is absent.
const char FILE_MESSAGE[] = "指定されたファイルは見つからないか、非対応形式です。";
const char LAYER_MESSAGE[] = "指定されたレイヤーが見つかりません。";

// Shows each block as "name:id", enough to check the order of a record and whether a rename also
// changed the ids inside the blocks.
std::vector<std::string> ids(const CSaveData::BlockList& blocks)
{
    std::vector<std::string> out;
    for (const CScriptBlock& block : blocks)
        out.push_back(block.getName() + ":" + block.getAttribute("id"));
    return out;
}

bool has(const std::string& output, const std::string& text)
{
    return output.find(text) != std::string::npos;
}

TEST(LayerTags, LycMakesALayerFromAnImageCentredAndRecordsOnlyItsOwnBlock)
{
    StageFixture f;
    // Unequal sides, so that swapped axes would show: the centre of 10 by 6 is (5, 3).
    std::string file = f.writeImage("bg.png", 10, 6, ISurface::FORMAT_RGB32, 0xFF00FF00);
    f.tag("lyc", {{"id", "bg"}, {"file", file}});
    auto bg = f.layer("bg");
    ASSERT_TRUE(bg);
    ASSERT_TRUE(bg->getSurface());
    EXPECT_EQ(bg->getSurface()->getPixel({3, 2}), int(0xFF00FF00));
    EXPECT_FLOAT_EQ(bg->getAnchorX(), 5);
    EXPECT_FLOAT_EQ(bg->getAnchorY(), 3);
    f.tag("lyprop", {{"id", "bg"}, {"left", "4"}});
    EXPECT_EQ(ids(f.records()["bg"]), (std::vector<std::string>{"lyc:bg", "lyprop:bg"}));

    // A new lyc starts the record again; a replayed one leaves it.
    f.tag("lyc", {{"id", "bg"}, {"file", file}});
    // The lyprop block went with the old layer. Keeping it would move the new layer on the next
    // load, although the script never asked for that.
    EXPECT_EQ(ids(f.records()["bg"]), (std::vector<std::string>{"lyc:bg"}));
    f.tag("lyprop", {{"id", "bg"}, {"left", "4"}});
    f.tag("lyc", {{"id", "bg"}, {"file", file}}, true);
    // During a load the record is the list being replayed, so the replayed lyc must not cut it
    // down to itself.
    EXPECT_EQ(f.records()["bg"].size(), 2u);
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(LayerTags, LycColourLayersTakeTheirFormatFromTheDigits)
{
    struct Case {
        // The number of digits picks the format, and a 0x or 0X prefix is not counted. Six digits
        // give RGB32 with alpha FF, eight give ARGB32 with their own alpha. "F00" is no short form
        // of red: it is read as the number 0xF00 with alpha 0.
        const char* colour;
        int format;
        uint32_t pixel;
    };
    const Case cases[] = {
        {"FF0000", ISurface::FORMAT_RGB32, 0xFFFF0000},
        {"0xFF0000", ISurface::FORMAT_RGB32, 0xFFFF0000},
        {"0X00ff00", ISurface::FORMAT_RGB32, 0xFF00FF00},
        {"80FF0000", ISurface::FORMAT_ARGB32, 0x80FF0000},
        {"0x80FF0000", ISurface::FORMAT_ARGB32, 0x80FF0000},
        {"F00", ISurface::FORMAT_ARGB32, 0x00000F00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        StageFixture f;
        // The file is given but does not exist, so width, height and color are used instead.
        f.tag("lyc", {{"id", "c"}, {"file", "missing.png"}, {"width", "100"}, {"height", "50"}, {"color", c.colour}});
        auto layer = f.layer("c");
        ASSERT_TRUE(layer && layer->getSurface());
        auto surface = layer->getSurface();
        EXPECT_EQ(surface->getWidth(), 100);
        EXPECT_EQ(surface->getHeight(), 50);
        EXPECT_EQ(surface->getFormat(), c.format);
        // The last pixel, so the fill has to reach the far corner of the 100 by 50 surface.
        EXPECT_EQ(uint32_t(surface->getPixel({99, 49})), c.pixel);
        EXPECT_FLOAT_EQ(layer->getAnchorX(), 50);
        EXPECT_EQ(f.takeOutput(), "");
    }
}

// A failed lyc must change nothing. The new layer has to be complete, mask included, before it
// takes the place of the old one.
TEST(LayerTags, LycFailuresKeepTheOldLayerAndItsRecord)
{
    StageFixture f;
    std::string colour = f.writeImage("colour.png", 4, 4, ISurface::FORMAT_ARGB32, 0x80112233);
    std::string grey = f.writeImage("mask.png", 4, 4, ISurface::FORMAT_ALPHA8, 0x7F);
    f.tag("lyc", {{"id", "a"}, {"file", colour}});
    // Kept for comparison: after each failure the same object must still be in the tree, not an
    // equal copy.
    auto old = f.layer("a");
    // In order: no image and no fallback, a fallback without colour, one without height, a mask
    // that is not ALPHA8, and a mask that cannot be found.
    const std::vector<std::vector<std::pair<std::string, std::string>>> failing = {
        {{"file", "missing.png"}},
        {{"file", "missing.png"}, {"width", "10"}, {"height", "10"}},
        {{"file", "missing.png"}, {"width", "10"}, {"color", "FFFFFF"}},
        {{"file", colour}, {"mask", colour}},
        {{"file", colour}, {"mask", "missing.png"}},
    };
    for (const auto& attributes : failing) {
        CScriptBlock block("lyc", 3);
        block.setAttribute("id", "a");
        for (const auto& [key, value] : attributes)
            block.setAttribute(key, value);
        SCOPED_TRACE(block.toTagText());
        f.core->executeTag(false, block);
        EXPECT_TRUE(has(f.takeOutput(), FILE_MESSAGE));
        EXPECT_EQ(f.layer("a"), old);
        EXPECT_EQ(ids(f.records()["a"]), (std::vector<std::string>{"lyc:a"}));
    }
    // The refused image is given back, so only the old layer binds it.
    EXPECT_EQ(f.core->stage->surfaceManager->getBindCount(old->getSurface()), 1);

    f.tag("lyc", {{"id", "a"}, {"file", colour}, {"mask", grey}});
    ASSERT_NE(f.layer("a"), old);
    // The ALPHA8 image is accepted as a mask where the ARGB32 one was refused.
    ASSERT_TRUE(f.layer("a")->getMaskSurface());
    EXPECT_EQ(f.layer("a")->getMaskSurface()->getFormat(), ISurface::FORMAT_ALPHA8);
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(LayerTags, LycReplacesTheWholeSubtreeAndItsRecords)
{
    StageFixture f;
    f.tag("lyc", {{"id", "a"}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
    // "a" was made by lyc and wraps a surface, so nothing can be put below it.
    f.tag("lyc", {{"id", "a.b"}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
    EXPECT_FALSE(f.layer("a.b")) << "a wrapping node has no children";
    // "g" does not exist yet. It is made on the way as a group, which is why "g.z" can join it
    // later.
    f.tag("lyc", {{"id", "g.x"}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
    f.tag("lyc", {{"id", "g.x.y"}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
    f.tag("lyc", {{"id", "g.z"}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
    ASSERT_TRUE(f.layer("g.z"));
    // A layer made over the group deletes the group's children with their records.
    f.tag("lyc", {{"id", "g"}, {"width", "2"}, {"height", "2"}, {"color", "000000"}});
    EXPECT_FALSE(f.layer("g.z"));
    EXPECT_EQ(f.records().count("g.z"), 0u);
    // Checks the records as well as the tree: one left behind would bring the deleted child back
    // on the next load.
    EXPECT_EQ(f.records().count("g.x"), 0u);
    EXPECT_EQ(ids(f.records()["g"]), (std::vector<std::string>{"lyc:g"}));
}

TEST(LayerTags, LycDuringADebugSkipMakesAnEmptyLayerAndStillRecords)
{
    StageFixture f;
    std::string file = f.writeImage("bg.png", 10, 6, ISurface::FORMAT_RGB32, 0xFF00FF00);
    // Set after the image is written and before lyc runs, so the file is there and only the skip
    // keeps it from being loaded.
    f.core->debugSkipTarget = 40;
    f.tag("lyc", {{"id", "bg"}, {"file", file}});
    auto bg = f.layer("bg");
    ASSERT_TRUE(bg);
    EXPECT_FALSE(bg->getSurface());
    EXPECT_EQ(ids(f.records()["bg"]), (std::vector<std::string>{"lyc:bg"}));
    // The file name is kept even though nothing was loaded, so a replay can still make the real
    // image.
    EXPECT_EQ(f.records()["bg"][0].getAttribute("file"), file);
}

// Both names must behave alike, so the same steps run for each.
TEST(LayerTags, LydelAndAnimedelRemoveTheLayerAndTheRecordsBelowIt)
{
    for (const char* name : {"lydel", "animedel"}) {
        SCOPED_TRACE(name);
        StageFixture f;
        // "h" lies outside the group and shows that the deletion stops at the subtree.
        for (const char* id : {"g.a", "g.b", "h"})
            f.tag("lyc", {{"id", id}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
        // The group was made only as the parent of "g.a" and "g.b", so this gives it a record of
        // its own to lose.
        f.tag("lyprop", {{"id", "g"}, {"left", "3"}});
        f.tag(name, {{"id", "g"}});
        EXPECT_FALSE(f.layer("g"));
        EXPECT_FALSE(f.layer("g.a"));
        EXPECT_TRUE(f.layer("h"));
        for (const char* gone : {"g", "g.a", "g.b"})
            EXPECT_EQ(f.records().count(gone), 0u) << gone;
        EXPECT_EQ(f.records().count("h"), 1u);
        // A missing layer is no error.
        f.tag(name, {{"id", "nothing"}});
        EXPECT_EQ(f.takeOutput(), "");
        // A replayed deletion keeps the records the load restored.
        f.tag(name, {{"id", "h"}}, true);
        EXPECT_FALSE(f.layer("h"));
        // The layer goes but its record stays, the opposite of the normal run above.
        EXPECT_EQ(f.records().count("h"), 1u);
    }
}

TEST(LayerTags, LyrenameMovesTheTreeAndTheRecordsWithTheirIds)
{
    StageFixture f;
    f.tag("lyc", {{"id", "a.c"}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
    f.tag("lyprop", {{"id", "a.c"}, {"top", "2"}});
    f.tag("lyc", {{"id", "a.d"}, {"width", "2"}, {"height", "2"}, {"color", "FFFFFF"}});
    f.records().erase("a.d"); // a descendant without a record
    // Compared after each move to show that the layer object itself is moved and not built again.
    auto c = f.layer("a.c");
    f.tag("lyrename", {{"id", "a"}, {"to", "b"}});
    EXPECT_FALSE(f.layer("a"));
    EXPECT_EQ(f.layer("b.c"), c);
    EXPECT_TRUE(f.layer("b.d"));
    EXPECT_EQ(f.records().count("a.c"), 0u);
    // Both the key and the id inside each block change from "a.c" to "b.c". With the old id, a
    // replay would look for a layer that is no longer there.
    EXPECT_EQ(ids(f.records()["b.c"]), (std::vector<std::string>{"lyc:b.c", "lyprop:b.c"}));
    // The descendant without a record must not gain an empty one by being moved.
    EXPECT_EQ(f.records().count("b.d"), 0u);
    EXPECT_EQ(f.records().count("a.d"), 0u);
    EXPECT_EQ(f.takeOutput(), "");

    // "a" was renamed above and no longer exists, so this fails and must leave the tree under "b"
    // alone.
    f.tag("lyrename", {{"id", "a"}, {"to", "z"}});
    EXPECT_TRUE(has(f.takeOutput(), LAYER_MESSAGE));
    EXPECT_TRUE(f.layer("b.c"));

    // Replayed: the tree moves, the records stay as loaded.
    f.tag("lyrename", {{"id", "b"}, {"to", "e"}}, true);
    EXPECT_EQ(f.layer("e.c"), c);
    // Tree and records now differ on purpose: the layer is at "e.c", its record still under "b.c".
    EXPECT_EQ(f.records().count("b.c"), 1u);
}

// The state of a message layer is spread over several maps in the stage and the save data, all
// keyed by the layer id. A rename has to move the entry in each of them; one left behind would be
// lost to the renamed layer.
TEST(LayerTags, LyrenameOfAMessageLayerMovesItsPageState)
{
    StageFixture f;
    CStage& stage = *f.core->stage;
    stage.changeMessageLayer("msg", 1);
    ASSERT_TRUE(stage.messageLayers.count("msg"));
    auto text = stage.messageLayers["msg"].layer;
    CSaveData& data = *f.core->saveData;
    // Filled by hand, one entry for each map, so that the test depends on no other text tag.
    data.layerBlocks["msg"].push_back(makeBlock("lyprop", {{"id", "msg"}}));
    data.pageRecords["msg"].push_back(makeBlock("print", {{"text", "hello"}}));
    data.pageFontStacks["msg"].emplace_back();
    data.pageProhibitBlocks["msg"] = makeBlock("prohibit", {});
    data.pendingProhibitBlocks["msg"] = makeBlock("prohibit", {});
    data.pageIndentBlocks["msg"] = makeBlock("indent", {});
    data.pendingIndentBlocks["msg"] = makeBlock("wordparts", {});
    stage.messageLayerTweens["msg"] = {7};

    f.tag("lyrename", {{"id", "msg"}, {"to", "talk"}});
    EXPECT_EQ(stage.messageLayers.count("msg"), 0u);
    // Has to stop the test, because the [] below would otherwise create an empty entry.
    ASSERT_EQ(stage.messageLayers.count("talk"), 1u);
    // The same text layer object under the new key.
    EXPECT_EQ(stage.messageLayers["talk"].layer, text);
    EXPECT_TRUE(stage.messageLayers["talk"].attached);
    EXPECT_EQ(stage.messageLayerTweens.count("talk"), 1u);
    EXPECT_EQ(stage.messageLayerTweens.count("msg"), 0u);
    EXPECT_EQ(data.pageRecords["talk"].size(), 1u);
    EXPECT_EQ(data.pageFontStacks["talk"].size(), 1u);
    // These four maps have the same type, so one loop can check that each entry was moved rather
    // than copied.
    for (auto* map : {&data.pageProhibitBlocks, &data.pendingProhibitBlocks, &data.pageIndentBlocks,
                      &data.pendingIndentBlocks}) {
        EXPECT_EQ(map->count("msg"), 0u);
        EXPECT_EQ(map->count("talk"), 1u);
    }
    EXPECT_EQ(data.pageRecords.count("msg"), 0u);
    EXPECT_EQ(ids(data.layerBlocks["talk"]), (std::vector<std::string>{"lyprop:talk"}));
}

// Position is written to the back page and shows on the fore page after a flip. Repeated lyprop
// tags share one block, so the record holds the final values and does not grow with each change.
TEST(LayerTags, LypropSetsTheBackPageAndMergesItsRecord)
{
    StageFixture f;
    f.tag("lyc", {{"id", "bg"}, {"width", "4"}, {"height", "4"}, {"color", "FFFFFF"}});
    f.tag("lyprop", {{"id", "bg"}, {"left", "10"}, {"alpha", "51"}});
    f.tag("lyprop", {{"id", "bg"}, {"top", "5"}, {"alpha", "102"}});
    auto bg = f.layer("bg");
    EXPECT_FLOAT_EQ(bg->getLeft(), 0) << "the fore page waits for the flip";
    EXPECT_FLOAT_EQ(bg->getBackPage()->getLeft(), 10);
    // The later alpha counts: 102 / 255 = 0.4, where the first tag's 51 would give 0.2. Unlike the
    // position, it is read here without a flip.
    EXPECT_FLOAT_EQ(bg->fadeInAlpha, 0.4f);
    const auto& blocks = f.records()["bg"];
    // The lyc block and one merged lyprop: left stays from the first tag, top comes from the
    // second, and alpha is overwritten by it.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].getAttribute("left"), "10");
    EXPECT_EQ(blocks[1].getAttribute("top"), "5");
    EXPECT_EQ(blocks[1].getAttribute("alpha"), "102");

    f.tag("flip", {});
    EXPECT_FLOAT_EQ(f.layer("bg")->getLeft(), 10);
    EXPECT_FLOAT_EQ(f.layer("bg")->getTop(), 5);

    f.tag("lyprop", {{"id", "bg"}, {"left", "1"}}, true);
    EXPECT_EQ(f.records()["bg"][1].getAttribute("left"), "10") << "a replay records nothing";

    f.tag("lyprop", {{"id", "none"}, {"left", "1"}});
    EXPECT_TRUE(has(f.takeOutput(), LAYER_MESSAGE));
    // An unknown id must not leave a record, or the same error would come back with each load.
    EXPECT_EQ(f.records().count("none"), 0u);
}

TEST(LayerTags, LypropReachesTheRootAndMessageLayers)
{
    StageFixture f;
    // The id "!" stands for the root layer, which waits for the flip like the others.
    f.tag("lyprop", {{"id", "!"}, {"left", "7"}});
    f.tag("flip", {});
    EXPECT_FLOAT_EQ(f.core->stage->rootLayer->getLeft(), 7);

    f.core->stage->changeMessageLayer("msg", 0);
    // The "~" prefix looks the id up among the message layers. Here top is visible at once,
    // without a flip.
    f.tag("lyprop", {{"id", "~msg"}, {"top", "9"}, {"draggable", "1"}});
    EXPECT_FLOAT_EQ(f.core->stage->messageLayers["msg"].layer->getTop(), 9);
    EXPECT_FALSE(f.core->stage->messageLayers["msg"].layer->getDraggable()) << "only layer properties apply";
    // Filed under the id as written, prefix included, so a replay finds the same message layer
    // again.
    EXPECT_EQ(f.records()["~msg"].size(), 1u);

    f.tag("lyprop", {{"id", "~nobody"}, {"top", "9"}});
    EXPECT_TRUE(has(f.takeOutput(), LAYER_MESSAGE));
}

TEST(LayerTags, LypropExtraAttributes)
{
    StageFixture f;
    std::string file = f.writeImage("tex.png", 4, 4, ISurface::FORMAT_RGB32, 0xFF123456);
    std::string mask = f.writeImage("mask.png", 4, 4, ISurface::FORMAT_ALPHA8, 0x40);
    f.tag("lyc", {{"id", "a"}, {"file", file}});
    f.tag("lyc", {{"id", "t"}, {"file", file}});
    // Makes "g" as a group without an image, used both as an unusable texture and for the
    // intermediate_render cases below.
    f.tag("lyc", {{"id", "g.x"}, {"file", file}});

    // The shadertexture attribute lists names, and each is looked up as a further attribute that
    // holds a layer id. Only tex0 leads to an image: tex1 has no attribute, "nothing" is no layer,
    // and "g" has no surface.
    f.tag("lyprop", {{"id", "a"},
                     {"shadertexture", "tex0,tex1,tex2,tex3"},
                     {"tex0", "t"},
                     {"tex2", "nothing"},
                     {"tex3", "g"},
                     {"clickablethreshold", "128"},
                     {"draggable", "1"},
                     {"dragarea", "10,20,29,59"}});
    auto a = f.layer("a");
    auto textures = a->getShaderTextures();
    ASSERT_EQ(textures.size(), 1u) << "missing attribute, missing layer and a layer without image are left out";
    EXPECT_EQ(textures[0].name, "tex0");
    EXPECT_EQ(textures[0].surface, f.layer("t")->getSurface());
    EXPECT_EQ(a->getClickableThreshold(), 128);
    EXPECT_TRUE(a->getDraggable());
    // The four numbers are left, top, right and bottom with both ends included, so the width is 29
    // - 10 + 1 = 20 and the height 59 - 20 + 1 = 40.
    TRect<float> area = a->getDragArea();
    EXPECT_FLOAT_EQ(area.getLeft(), 10);
    EXPECT_FLOAT_EQ(area.getTop(), 20);
    EXPECT_FLOAT_EQ(area.getWidth(), 20);
    EXPECT_FLOAT_EQ(area.getHeight(), 40);

    // Three parts, five parts, and four numbers whose first comma is escaped, which leaves only
    // three parts.
    for (const char* wrong : {"1,2,3", "1,2,3,4,5", "1\\,2,3,4"}) {
        SCOPED_TRACE(wrong);
        f.tag("lyprop", {{"id", "a"}, {"dragarea", wrong}, {"draggable", "0"}});
        EXPECT_FLOAT_EQ(a->getDragArea().getLeft(), 10) << "anything but four parts sets nothing";
        // A bad dragarea does not stop the rest of the tag: draggable is still applied.
        EXPECT_FALSE(a->getDraggable());
    }
    // An empty list clears the textures, which differs from leaving the attribute out.
    f.tag("lyprop", {{"id", "a"}, {"shadertexture", ""}});
    EXPECT_TRUE(a->getShaderTextures().empty());

    struct Mode {
        const char* value;
        bool on;
        int mode;
    };
    auto g = f.layer("g");
    ASSERT_TRUE(g);
    // The cases run in order on one layer. "1" switches on with mode 2, "0" switches off with the
    // mode still reading 2, and "2" as well as the larger "5" switch on with mode 1.
    for (const Mode& m : {Mode{"1", true, 2}, Mode{"0", false, 2}, Mode{"2", true, 1}, Mode{"5", true, 1}}) {
        SCOPED_TRACE(m.value);
        f.tag("lyprop", {{"id", "g"}, {"intermediate_render", m.value}});
        EXPECT_EQ(g->getIntermediateRender(), m.on);
        EXPECT_EQ(g->getIntermediateRenderMode(), m.mode);
    }
    // The attribute takes an image file, not a layer id, and its image becomes the layer's mask.
    f.tag("lyprop", {{"id", "g"}, {"intermediate_render_mask", mask}});
    ASSERT_TRUE(g->getMaskSurface());
    EXPECT_EQ(g->getMaskSurface()->getFormat(), ISurface::FORMAT_ALPHA8);
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(LayerTags, LyshaderReportsMissingFilesAndCompilerMessages)
{
    StageFixture f;
    std::string good = f.folder / "good.fx";
    std::string bad = f.folder / "bad.fx";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the tag reads it.
    std::ofstream(good) << "float4 main() : COLOR { return 1; }";
    std::ofstream(bad) << "broken";
    f.tag("lyshader", {{"id", "glow"}, {"file", good}});
    EXPECT_EQ(f.takeOutput(), "");
    EXPECT_EQ(f.renderer->compiled, (std::vector<std::string>{"glow"}));
    f.tag("lyshader", {{"id", "bad"}, {"file", bad}});
    // The compiler's own text follows the fixed message after a line break, so a script author
    // sees the place of the error.
    EXPECT_TRUE(has(f.takeOutput(), "シェーダーのコンパイルに失敗しました。\nline 1: syntax error"));
    f.tag("lyshader", {{"id", "gone"}, {"file", f.folder / "missing.fx"}});
    EXPECT_TRUE(has(f.takeOutput(), "指定されたファイルが見つかりません。"));
    // "glow" and "bad" both reached the renderer. The file that does not exist was refused before
    // any attempt to compile.
    EXPECT_EQ(f.renderer->compiled.size(), 2u);
    EXPECT_TRUE(f.records().empty()) << "shaders are not replayed";
}

} // namespace
