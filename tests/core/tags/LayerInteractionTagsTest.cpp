// lyevent, lydrag and lyedit: the handlers they bind and enable, what a
// scripted click runs, and the records each leaves for a slot load.

#include "tests/core/tags/StageTagSupport.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// Searched for inside the captured output with has(), so text around the message does not matter
// but its bytes must match exactly.
const char LAYER_MESSAGE[] = "指定されたレイヤーが見つかりません。";
constexpr int LEFT_BUTTON = 1;

bool has(const std::string& output, const std::string& text)
{
    return output.find(text) != std::string::npos;
}

// "name mode type" of each recorded block.
std::vector<std::string> describe(const CSaveData::BlockList& blocks)
{
    // An attribute that is not set adds nothing between the separators, so the expected strings
    // keep their trailing spaces. A plain lyc block gives "lyc" and three spaces, and a disable
    // without a handler gives "lyevent disable click " with one.
    std::vector<std::string> out;
    for (const CScriptBlock& block : blocks)
        out.push_back(block.getName() + " " + block.getAttribute("mode") + " " + block.getAttribute("type") + " " +
                      block.getAttribute("handler"));
    return out;
}

// Handlers are not run for their effect here. Each one that fires leaves its name in ran, so the
// tests compare names, order and number of runs.
struct InteractionFixture : StageFixture {
    // The scenario stops, so that handlers run at once.
    InteractionFixture() : StageFixture({}, {{"main.iet", "[stop]"}})
    {
        // The block handed to onEvent carries the bound name in its handler attribute, and that is
        // what gets collected.
        lua().onEvent = [this](const CScriptBlock& block) { ran.push_back(block.getAttribute("handler")); };
        // The handler tags the tests name, so that running them is no error.
        for (const char* name : {"h", "h1", "h2", "over", "under", "free", "fixed"})
            probe.install(*core, name);
    }
    // Goes through the lyc tag, so the layer also gets a lyc record, which the expected records
    // below start with. Six digits give opaque red, pixel 0xFFFF0000.
    void colourLayer(const std::string& id, int width = 8, int height = 8)
    {
        tag("lyc", {{"id", id}, {"width", std::to_string(width)}, {"height", std::to_string(height)},
                    {"color", "FF0000"}});
    }
    // Puts the node straight into the tree and bypasses the tags. A group therefore starts without
    // a record, and whatever turns up under its id was written by the tag under test.
    void group(const std::string& id)
    {
        core->stage->rootLayer->setChild(id, std::make_shared<CTolvaneLayer>(renderer, core->stage->surfaceManager));
    }
    // One frame with the pointer at the point and the left button as given.
    void frame(int x, int y, bool down)
    {
        // The input has to be set before the frame runs, because the frame works with the state it
        // finds.
        core->input->setMousePoint(TPoint<int>(x, y));
        core->input->setKeyState(LEFT_BUTTON, down);
        driver.frame(*core, 16);
    }
    // Pointer over the point, a press and a release, a frame each.
    void click(int x, int y)
    {
        // The first frame has the button up, so the next one is a fresh press even if an earlier
        // call left the button down.
        frame(x, y, false);
        frame(x, y, true);
        frame(x, y, false);
    }
    CFrameDriver driver;
    CTagProbe probe;
    std::vector<std::string> ran;
};

TEST(LayerInteractionTags, LyeventModesAndTheirRecords)
{
    struct Case {
        const char* what;
        // One inner list for each lyevent tag, run in order on the same layer. The id is added by
        // the loop.
        std::vector<std::vector<std::pair<std::string, std::string>>> tags;
        // Whether a click handler is bound after the last tag. Other types show only in the
        // record.
        bool bound;
        // The complete record of layer "b" in order, including the lyc block that made it.
        std::vector<std::string> record;
    };
    const Case cases[] = {
        {"init binds and records",
         {{{"mode", "init"}, {"type", "click"}, {"handler", "h1"}}},
         true,
         {"lyc   ", "lyevent init click h1"}},
        {"init twice keeps the later block",
         {{{"mode", "init"}, {"type", "click"}, {"handler", "h1"}},
          {{"mode", "init"}, {"type", "click"}, {"handler", "h2"}}},
         true,
         {"lyc   ", "lyevent init click h2"}},
        {"another type is kept beside it",
         {{{"mode", "init"}, {"type", "click"}, {"handler", "h1"}},
          {{"mode", "init"}, {"type", "rollover"}, {"handler", "h2"}}},
         true,
         {"lyc   ", "lyevent init click h1", "lyevent init rollover h2"}},
        {"reset removes it",
         {{{"mode", "init"}, {"type", "click"}, {"handler", "h1"}}, {{"mode", "reset"}, {"type", "click"}}},
         false,
         {"lyc   "}},
        {"no mode changes nothing", {{{"type", "click"}, {"handler", "h1"}}}, false, {"lyc   "}},
        {"another mode changes nothing", {{{"mode", "bind"}, {"type", "click"}, {"handler", "h1"}}}, false, {"lyc   "}},
        {"no type changes nothing", {{{"mode", "init"}, {"handler", "h1"}}}, false, {"lyc   "}},
        {"an unknown type changes nothing", {{{"mode", "init"}, {"type", "press"}, {"handler", "h1"}}}, false, {"lyc   "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so no handler or record carries over from the case before.
        InteractionFixture f;
        f.colourLayer("b");
        for (const auto& attributes : c.tags) {
            CScriptBlock block = makeBlock("lyevent", {{"id", "b"}});
            for (const auto& [key, value] : attributes)
                block.setAttribute(key, value);
            f.core->executeTag(false, block);
        }
        EXPECT_EQ(static_cast<bool>(f.layer("b")->getEventHandler(ILayer::EVENT_CLICK)), c.bound);
        // Rejected tags must leave the lyc block alone in the list, while a repeated init with the
        // same type replaces its block instead of adding a second one.
        EXPECT_EQ(describe(f.records()["b"]), c.record);
        // Even the rejected forms are silent: a tag without a usable mode or type is ignored and
        // is not an error.
        EXPECT_EQ(f.takeOutput(), "");
    }
}

// The last argument of tag() marks a replay. The effect on the layer must be the same as in a
// normal run, but the record must not grow, or each slot load would lengthen it.
TEST(LayerInteractionTags, LyeventReplayedOrOnAMissingLayerRecordsNothing)
{
    InteractionFixture f;
    f.colourLayer("b");
    f.tag("lyevent", {{"id", "b"}, {"mode", "init"}, {"type", "click"}, {"handler", "h"}}, true);
    EXPECT_TRUE(static_cast<bool>(f.layer("b")->getEventHandler(ILayer::EVENT_CLICK)));
    f.tag("lyevent", {{"id", "b"}, {"mode", "disable"}, {"type", "click"}}, true);
    EXPECT_FALSE(f.layer("b")->isEventEnabled(ILayer::EVENT_CLICK));
    EXPECT_EQ(describe(f.records()["b"]), std::vector<std::string>{"lyc   "});
    f.tag("lyevent", {{"id", "none"}, {"mode", "init"}, {"type", "click"}, {"handler", "h"}});
    // Asks with count, because indexing the map with [] would itself create the entry being tested
    // for.
    EXPECT_EQ(f.records().count("none"), 0u);
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(LayerInteractionTags, PenetrationCountsForClickAndRolloverOnly)
{
    struct Case {
        const char* type;
        ILayer::EVENT_TYPE event;
        // Null means that the attribute is left out of the tag, which is a different case from
        // "0".
        const char* penetration;
        // How many of the two direct handler calls below reach onEvent.
        size_t runs;
    };
    const Case cases[] = {
        {"click", ILayer::EVENT_CLICK, nullptr, 1},      {"click", ILayer::EVENT_CLICK, "0", 1},
        {"click", ILayer::EVENT_CLICK, "1", 2},          {"rollover", ILayer::EVENT_ROLLOVER, nullptr, 1},
        {"rollover", ILayer::EVENT_ROLLOVER, "1", 2},    {"rollout", ILayer::EVENT_ROLLOUT, "0", 2},
        {"dragin", ILayer::EVENT_DRAGIN, nullptr, 2},    {"drag", ILayer::EVENT_DRAG, "0", 2},
        {"dragout", ILayer::EVENT_DRAGOUT, nullptr, 2},
    };
    for (const Case& c : cases) {
        // Null is replaced before it joins the string, since appending a null char pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.type) + " " + (c.penetration ? c.penetration : "absent"));
        InteractionFixture f;
        f.colourLayer("b");
        CScriptBlock block = makeBlock("lyevent", {{"id", "b"}, {"mode", "init"}, {"type", c.type}, {"handler", "h"}});
        if (c.penetration)
            block.setAttribute("penetration", c.penetration);
        f.core->executeTag(false, block);
        // Twice within one frame: a non-penetrating event fires once.
        ILayer::EventHandler handler = f.layer("b")->getEventHandler(c.event);
        // Calling an empty std::function would throw, so the case stops here if nothing was bound.
        ASSERT_TRUE(static_cast<bool>(handler));
        // The handler is called directly with no frame in between, so pointer position and layer
        // order play no part. A click without penetration runs once of two calls, with "1" it runs
        // twice, and a rollout runs twice even with "0".
        handler();
        handler();
        EXPECT_EQ(f.ran.size(), c.runs);
    }
}

TEST(LayerInteractionTags, OneScriptedClickRunsOnlyTheFirstNonPenetratingHandler)
{
    InteractionFixture f;
    // Both layers cover the same 16 by 16 area, so the point (4, 4) hits both and only their order
    // decides who gets the click.
    f.colourLayer("a", 16, 16);
    f.colourLayer("b", 16, 16);
    f.tag("lyevent", {{"id", "a"}, {"mode", "init"}, {"type", "click"}, {"handler", "under"}});
    f.tag("lyevent", {{"id", "b"}, {"mode", "init"}, {"type", "click"}, {"handler", "over"}});
    // Layers meet the pointer once they are shown.
    f.click(4, 4);
    // Handlers are bound by now, but no flip has shown the layers yet, so the click finds nothing.
    EXPECT_TRUE(f.ran.empty());
    f.tag("flip", {});
    f.click(4, 4);
    // The topmost layer (the last by name) meets the pointer first.
    EXPECT_EQ(f.ran, std::vector<std::string>{"over"});
    f.click(4, 4);
    // The limit of one run holds for a frame, not for good: the second click comes in later frames
    // and adds a second "over".
    EXPECT_EQ(f.ran, (std::vector<std::string>{"over", "over"}));

    // A disabled layer lets the click through to the one below.
    f.tag("lyevent", {{"id", "b"}, {"mode", "disable"}, {"type", "click"}});
    // Layer "b" is still on top and was not unbound, only disabled, yet it no longer uses up the
    // click.
    f.click(4, 4);
    EXPECT_EQ(f.ran, (std::vector<std::string>{"over", "over", "under"}));
    EXPECT_EQ(f.takeOutput(), "");
}

// A mode set on a group is applied to the whole tree below it and written into the record of each
// layer there, so that the state survives a load for every one of them.
TEST(LayerInteractionTags, DisableAndEnableReachEveryDescendantAndItsRecord)
{
    InteractionFixture f;
    f.group("g");
    f.group("g.inner");
    f.colourLayer("g.a");
    f.colourLayer("g.inner.c");
    // Only "g.a" gets a handler. The others show that a layer without one is switched and recorded
    // as well.
    f.tag("lyevent", {{"id", "g.a"}, {"mode", "init"}, {"type", "click"}, {"handler", "h"}});

    f.tag("lyevent", {{"id", "g"}, {"mode", "disable"}, {"type", "click"}});
    // Twice: the same mode and type merge.
    f.tag("lyevent", {{"id", "g"}, {"mode", "disable"}, {"type", "click"}});
    f.tag("lyevent", {{"id", "g"}, {"mode", "disable"}, {"type", "rollover"}});
    EXPECT_FALSE(f.layer("g.a")->isEventEnabled(ILayer::EVENT_CLICK));
    EXPECT_FALSE(f.layer("g.inner.c")->isEventEnabled(ILayer::EVENT_CLICK));
    // Three disable tags leave two blocks, because the repeated click merges with the first. There
    // is no lyc block, since group() did not use the tag.
    EXPECT_EQ(describe(f.records()["g"]),
              (std::vector<std::string>{"lyevent disable click ", "lyevent disable rollover "}));
    // The copies are added behind the layer's own blocks, so a replay makes the layer and binds
    // its handler before it disables the event.
    EXPECT_EQ(describe(f.records()["g.a"]), (std::vector<std::string>{"lyc   ", "lyevent init click h",
                                                                       "lyevent disable click ",
                                                                       "lyevent disable rollover "}));
    for (const char* path : {"g.inner", "g.inner.c"}) {
        SCOPED_TRACE(path);
        const CSaveData::BlockList& blocks = f.records()[path];
        // Calling back() on an empty list is undefined, so this has to stop the test.
        ASSERT_FALSE(blocks.empty());
        // The copied block must name the layer it is stored under, not "g" from the original tag,
        // because the id tells a replay which layer to change.
        EXPECT_EQ(blocks.back().getAttribute("id"), path);
        EXPECT_EQ(blocks.back().getAttribute("mode"), "disable");
    }

    f.tag("lyevent", {{"id", "g"}, {"mode", "enable"}, {"type", "click"}});
    EXPECT_TRUE(f.layer("g.a")->isEventEnabled(ILayer::EVENT_CLICK));
    EXPECT_TRUE(f.layer("g.inner.c")->isEventEnabled(ILayer::EVENT_CLICK));
    // Enabling is not recorded as a block of its own. It takes the matching disable click out
    // again and leaves the disable for rollover, which is another type.
    EXPECT_EQ(describe(f.records()["g"]), std::vector<std::string>{"lyevent disable rollover "});
    EXPECT_EQ(describe(f.records()["g.a"]),
              (std::vector<std::string>{"lyc   ", "lyevent init click h", "lyevent disable rollover "}));
    EXPECT_EQ(describe(f.records()["g.inner.c"]), (std::vector<std::string>{"lyc   ", "lyevent disable rollover "}));

    // init on a wrapping layer enables its event again.
    f.tag("lyevent", {{"id", "g.a"}, {"mode", "disable"}, {"type", "click"}});
    f.tag("lyevent", {{"id", "g.a"}, {"mode", "init"}, {"type", "click"}, {"handler", "h"}});
    EXPECT_TRUE(f.layer("g.a")->isEventEnabled(ILayer::EVENT_CLICK));
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(LayerInteractionTags, LydragStartsDraggingOnlyADraggableLayer)
{
    InteractionFixture f;
    f.colourLayer("free");
    f.colourLayer("fixed");
    f.tag("lyprop", {{"id", "free"}, {"draggable", "1"}});
    f.tag("flip", {});
    // Each handler has the name of its layer, so ran tells which one started to drag.
    for (const char* id : {"free", "fixed"})
        f.tag("lyevent", {{"id", id}, {"mode", "init"}, {"type", "dragin"}, {"handler", id}});
    f.tag("lydrag", {{"id", "fixed"}});
    // The tag on a layer that is not draggable does nothing and reports nothing, although a dragin
    // handler is bound.
    EXPECT_TRUE(f.ran.empty());
    f.tag("lydrag", {{"id", "free"}});
    // No frame was driven, so the dragin handler ran within the tag itself.
    EXPECT_EQ(f.ran, std::vector<std::string>{"free"});
    // Taken after the successful drag, so the comparison at the end covers only the tag with the
    // unknown id.
    size_t recorded = f.records()["free"].size();
    EXPECT_EQ(f.takeOutput(), "");

    f.tag("lydrag", {{"id", "none"}});
    EXPECT_TRUE(has(f.takeOutput(), LAYER_MESSAGE));
    EXPECT_EQ(f.records()["free"].size(), recorded);
}

TEST(LayerInteractionTags, LyeditChangesThePixelsAndRecordsOnlyWhatSucceeded)
{
    InteractionFixture f;
    f.colourLayer("b");
    f.tag("lyedit", {{"id", "b"}, {"mode", "negative"}});
    // Opaque red 0xFFFF0000 turns into 0xFF00FFFF: the three colours are inverted and alpha stays.
    // The cast allows an unsigned comparison, as the top bit is set.
    EXPECT_EQ(uint32_t(f.layer("b")->getSurface()->getPixel({3, 3})), 0xFF00FFFFu);
    EXPECT_EQ(describe(f.records()["b"]), (std::vector<std::string>{"lyc   ", "lyedit negative  "}));
    EXPECT_EQ(f.takeOutput(), "");

    f.tag("lyedit", {{"id", "none"}, {"mode", "negative"}});
    EXPECT_TRUE(has(f.takeOutput(), LAYER_MESSAGE));
    EXPECT_EQ(f.records().count("none"), 0u);

    // A group has no image of its own.
    f.group("g");
    f.tag("lyedit", {{"id", "g"}, {"mode", "negative"}});
    EXPECT_TRUE(has(f.takeOutput(), "このレイヤーにはサーフェイスがありません。"));
    EXPECT_EQ(f.records().count("g"), 0u);
    f.tag("lyedit", {{"id", "b"}, {"mode", "blend"}, {"file", "missing.png"}});
    EXPECT_TRUE(has(f.takeOutput(), "指定されたファイルは見つからないか、非対応形式です。"));
    // Still the lyc block and the one successful negative; the blend whose file could not be
    // loaded added nothing.
    EXPECT_EQ(f.records()["b"].size(), 2u);

    // Replayed: edited, not recorded.
    f.tag("lyedit", {{"id", "b"}, {"mode", "negative"}}, true);
    // The second negative undoes the first, so the red is back. This proves that the replay did
    // edit the pixels, while the record keeps its two blocks.
    EXPECT_EQ(uint32_t(f.layer("b")->getSurface()->getPixel({3, 3})), 0xFFFF0000u);
    EXPECT_EQ(f.records()["b"].size(), 2u);
}

TEST(LayerInteractionTags, LyeditDuringADebugSkipRecordsAfterItsError)
{
    InteractionFixture f;
    // Must be set before the layer is made, because the skip is what makes lyc leave the layer
    // without an image.
    f.core->debugSkipTarget = 40;
    f.colourLayer("b");
    ASSERT_FALSE(f.layer("b")->getSurface());
    f.tag("lyedit", {{"id", "b"}, {"mode", "negative"}});
    EXPECT_TRUE(has(f.takeOutput(), "このレイヤーにはサーフェイスがありません。"));
    // The group in the test above gets the same message but no record. During a skip the edit is
    // recorded all the same, since the image is absent only because of the skip and a later replay
    // needs the step.
    EXPECT_EQ(describe(f.records()["b"]), (std::vector<std::string>{"lyc   ", "lyedit negative  "}));
    // A missing layer still records nothing.
    f.tag("lyedit", {{"id", "none"}, {"mode", "negative"}});
    EXPECT_EQ(f.records().count("none"), 0u);
}

} // namespace
