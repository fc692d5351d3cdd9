// The event-binding tags: where each kind's binding lives, layer bindings
// recorded for a slot unless replayed, penetration, keys, window buttons,
// end-of-play bindings, and handler blocks held by value.

#include "tests/core/tags/TagTestSupport.h"

#include "graphics/CLayer.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/IVideoLayer.h"
#include "media/CSoundPlayer.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// A video source that keeps its end-of-play function.
class CFakeVideo : public IVideoLayer {
public:
    bool open(std::shared_ptr<ISurface>, std::shared_ptr<CFile>, bool) override { return false; }
    void update() override {}
    bool isPlaying() override { return false; }
    void setDelayMargin(int) override {}
    // Keeps the callback so that a test can call it as if the video had ended, and can see it turn
    // empty when the binding is removed.
    void setFinishCallback(std::function<void()> callback) override { finish = std::move(callback); }
    std::function<void()> finish;
};

// Labels take the index of the block that follows them. In main.iet the blocks are @ 0, probe 1, @
// 2, probe 3, @ 4, so "clicked" is 1 and "other" is 3; the tests below compare the caret with
// these numbers. The second argument of block() is a source line, not an index.
std::map<std::string, std::string> eventFiles()
{
    CBinaryScenario main;
    main.block("@", 1).label("clicked").block("probe", 2, {{"at", "clicked"}}).block("@", 3);
    main.label("other").block("probe", 4, {{"at", "other"}}).block("@", 5);
    CBinaryScenario sub;
    sub.block("@", 1);
    return {{"main.iet", main.bytes()}, {"sub.iet", sub.bytes()}};
}

// A core with one layer at the path "ui.button": a set named ui below the root, holding the
// button. The tags find the layer by that path, and the fixture keeps its own pointer to look at
// the bindings directly.
struct EventFixture : TagFixture {
    EventFixture() : TagFixture(eventFiles())
    {
        probe.install(*core);
        button = std::make_shared<CTolvaneLayer>(nullptr, nullptr, std::make_shared<CLayer>(nullptr));
        core->stage->rootLayer->setChild("ui", std::make_shared<CTolvaneLayer>(nullptr, nullptr));
        std::static_pointer_cast<CLayerSet>(core->stage->rootLayer->findChild("ui"))->setChild("button", button);
        // A click wait is a state in which handlers run at once. In a transition they are queued
        // instead, as the last test shows, and the caret would not move when a handler is called.
        core->caret.setStatus(CTolvane::STATUS_CLICK_WAIT);
    }
    ILayer::EventHandler handler(ILayer::EVENT_TYPE type) const { return button->getEventHandler(type); }
    // Names of the blocks saved for the button, oldest first. It uses find() and not operator[],
    // since the latter would create an empty entry and upset the tests that expect layerBlocks to
    // be empty.
    std::vector<std::string> recorded() const
    {
        std::vector<std::string> out;
        auto it = core->saveData->layerBlocks.find("ui.button");
        if (it != core->saveData->layerBlocks.end())
            for (const CScriptBlock& block : it->second)
                out.push_back(block.getName());
        return out;
    }
    CTagProbe probe;
    std::shared_ptr<CTolvaneLayer> button;
};

TEST(EventTags, EachLayerKindBindsItsOwnEventOfTheLayer)
{
    struct Case {
        const char* kind;
        ILayer::EVENT_TYPE type;
    } cases[] = {
        {"click", ILayer::EVENT_CLICK},   {"rollover", ILayer::EVENT_ROLLOVER}, {"rollout", ILayer::EVENT_ROLLOUT},
        {"dragin", ILayer::EVENT_DRAGIN}, {"drag", ILayer::EVENT_DRAG},         {"dragout", ILayer::EVENT_DRAGOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EventFixture f;
        f.run(std::string("seton") + c.kind, {{"id", "ui.button"}, {"label", "clicked"}});
        // Exactly one of the six events may be bound, so a kind wired to its neighbour's event
        // fails here and names the one that was hit.
        for (const Case& other : cases)
            EXPECT_EQ(static_cast<bool>(f.handler(other.type)), other.type == c.type) << other.kind;
        // Calling the handler moves the caret to "clicked" at index 1 but runs no tag yet, so the
        // probe has still seen nothing.
        f.handler(c.type)();
        EXPECT_EQ(f.probe.values("at"), std::vector<std::string>{}) << "runs at the next frame";
        EXPECT_EQ(f.core->caret.index, 1);
        f.run(std::string("delon") + c.kind, {{"id", "ui.button"}});
        EXPECT_FALSE(static_cast<bool>(f.handler(c.type)));
        // Removing a binding does not erase its record. The set and the delete are both kept in
        // order, so replaying the list ends with the same state.
        EXPECT_EQ(f.recorded(), (std::vector<std::string>{std::string("seton") + c.kind, std::string("delon") + c.kind}));
    }
}

TEST(EventTags, TheHandlerKeepsTheFileItWasBoundIn)
{
    EventFixture f;
    f.run("setonclick", {{"id", "ui.button"}, {"label", "other"}});
    // The tag gave a label without a file, so the current file was written into the recorded
    // block. Without that, the label would be looked up in whatever file runs when the click
    // comes.
    EXPECT_EQ(f.core->saveData->layerBlocks["ui.button"].back().getAttribute("file"), "main.iet");
    f.run("jump", {{"file", "sub.iet"}});
    // Set again after the jump, so that the handler acts at once and the caret can be checked
    // right away.
    f.core->caret.setStatus(CTolvane::STATUS_CLICK_WAIT);
    f.handler(ILayer::EVENT_CLICK)();
    EXPECT_EQ(f.core->caret.file, "main.iet");
    // "other" is index 3 of main.iet, though sub.iet was the current file when the click came.
    EXPECT_EQ(f.core->caret.index, 3);
    // A given file stays; no label, no file added.
    f.run("setonclick", {{"id", "ui.button"}, {"file", "sub.iet"}, {"label", "x"}});
    f.run("setonclick", {{"id", "ui.button"}, {"handler", "probe"}});
    // Index 0 holds the binding from the start of this test, so the two tags just run are 1 and 2.
    const auto& blocks = f.core->saveData->layerBlocks["ui.button"];
    EXPECT_EQ(blocks[1].getAttribute("file"), "sub.iet");
    EXPECT_FALSE(blocks[2].hasAttribute("file"));
}

TEST(EventTags, ReplayedAndMissingLayerBindingsRecordNothing)
{
    EventFixture f;
    CScriptBlock bind = makeBlock("setonclick", {{"id", "ui.button"}, {"label", "clicked"}});
    // The second argument marks a replay. The binding takes effect on the layer as usual, but
    // nothing is recorded, or replaying saved blocks would add them to the list again.
    f.core->tagSetonclick(bind, true);
    EXPECT_TRUE(static_cast<bool>(f.handler(ILayer::EVENT_CLICK)));
    CScriptBlock unbind = makeBlock("delonclick", {{"id", "ui.button"}});
    f.core->tagDelonclick(unbind, true);
    EXPECT_FALSE(static_cast<bool>(f.handler(ILayer::EVENT_CLICK)));
    EXPECT_TRUE(f.recorded().empty());
    // With no such layer there is nothing to bind, and not even an empty slot may be left in the
    // save data.
    f.run("setonclick", {{"id", "ui.none"}, {"label", "clicked"}});
    f.run("delonclick", {{"id", "ui.none"}});
    EXPECT_TRUE(f.core->saveData->layerBlocks.empty());
}

TEST(EventTags, OnlyTheFirstNonPenetratingClickOfAFrameRuns)
{
    EventFixture f;
    auto second = std::make_shared<CTolvaneLayer>(nullptr, nullptr, std::make_shared<CLayer>(nullptr));
    f.core->stage->rootLayer->setChild("second", second);
    // No penetration attribute here, which counts the same as "0": this click uses up the frame,
    // and the click on the second layer is then dropped.
    f.run("setonclick", {{"id", "ui.button"}, {"handler", "probe"}, {"at", "first"}});
    f.run("setonclick", {{"id", "second"}, {"handler", "probe"}, {"at", "second"}, {"penetration", "0"}});
    // Every handler that runs passes the event filter first.
    std::vector<std::string>& ran = f.lua().filteredEvents;
    f.handler(ILayer::EVENT_CLICK)();
    second->getEventHandler(ILayer::EVENT_CLICK)();
    // Both layers were clicked but one handler ran. The count goes up by one for a handler that
    // runs and stays put for one that is dropped.
    EXPECT_EQ(ran.size(), 1u);
    // A penetrating one runs in any case.
    f.run("setonclick", {{"id", "second"}, {"handler", "probe"}, {"at", "second"}, {"penetration", "1"}});
    second->getEventHandler(ILayer::EVENT_CLICK)();
    EXPECT_EQ(ran.size(), 2u);
    // The next frame takes the first one again.
    f.core->clickFiredThisFrame = false;
    f.handler(ILayer::EVENT_CLICK)();
    EXPECT_EQ(ran.size(), 3u);
    // Nothing at all while avoid is on.
    f.core->setAvoid(true);
    second->getEventHandler(ILayer::EVENT_CLICK)();
    EXPECT_EQ(ran.size(), 3u);
}

TEST(EventTags, CoreBindingsLiveInTheCore)
{
    EventFixture f;
    CTolvane& core = *f.core;
    // Plain and repeating bindings live in separate tables, so key 13 can hold one of each. An
    // absent keyrepeat and "0" both go to the plain table, which is why key 27 does not appear
    // among the repeating ones.
    f.run("setonpush", {{"key", "13"}, {"label", "clicked"}});
    f.run("setonpush", {{"key", "13"}, {"label", "other"}, {"keyrepeat", "1"}});
    f.run("setonpush", {{"key", "27"}, {"label", "other"}, {"keyrepeat", "0"}});
    EXPECT_EQ(core.pushKeyHandlers[13].getAttribute("label"), "clicked");
    EXPECT_EQ(core.repeatKeyHandlers[13].getAttribute("label"), "other");
    EXPECT_EQ(core.pushKeyHandlers.count(27), 1u);
    EXPECT_EQ(core.repeatKeyHandlers.count(27), 0u);
    // One delete clears the key from both tables, and leaves the other key bound.
    f.run("delonpush", {{"key", "13"}});
    EXPECT_EQ(core.pushKeyHandlers.count(13), 0u);
    EXPECT_EQ(core.repeatKeyHandlers.count(13), 0u);
    EXPECT_EQ(core.pushKeyHandlers.count(27), 1u);

    f.run("setonwindowbutton", {{"button", "0"}, {"label", "clicked"}});
    // Without a button number the block becomes the default handler, separate from the numbered
    // ones. The deletes below follow the same split, and it takes both of them to clear
    // everything.
    f.run("setonwindowbutton", {{"label", "other"}});
    EXPECT_EQ(core.windowButtonHandlers[0].getAttribute("label"), "clicked");
    EXPECT_EQ(core.defaultWindowButtonHandler.getAttribute("label"), "other");
    f.run("delonwindowbutton", {{"button", "0"}});
    f.run("delonwindowbutton", {});
    EXPECT_TRUE(core.windowButtonHandlers.empty());
    // A single-block binding is removed by putting back a block with an empty name, so the name
    // tells whether something is bound.
    EXPECT_TRUE(core.defaultWindowButtonHandler.getName().empty());

    // Pairs the ending of a tag name with the member that holds its block. The member pointer lets
    // one loop check all the rows, and a new kind needs just one more row.
    struct Slot {
        const char* kind;
        CScriptBlock CTolvane::*block;
    } slots[] = {
        {"automodein", &CTolvane::autoModeInHandler},         {"automodeout", &CTolvane::autoModeOutHandler},
        {"commandskipin", &CTolvane::commandSkipInHandler},   {"commandskipout", &CTolvane::commandSkipOutHandler},
        {"controlskipin", &CTolvane::controlSkipInHandler},   {"controlskipout", &CTolvane::controlSkipOutHandler},
        {"hidein", &CTolvane::hideInHandler},                 {"hideout", &CTolvane::hideOutHandler},
        {"backlogin", &CTolvane::backlogInHandler},           {"backlogout", &CTolvane::backlogOutHandler},
        {"dirchg", &CTolvane::dirChangeHandler},
    };
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.kind);
        f.run(std::string("seton") + slot.kind, {{"label", "clicked"}, {"call", "1"}});
        EXPECT_EQ((core.*slot.block).getName(), std::string("seton") + slot.kind);
        EXPECT_EQ((core.*slot.block).getAttribute("file"), "main.iet");
        // The other slots must be empty while this one is bound. That holds only because each pass
        // ends by removing its own binding, so a delete that did nothing would show up in the next
        // pass.
        for (const Slot& other : slots)
            if (&other != &slot && other.block != slot.block) {
                EXPECT_TRUE((core.*other.block).getName().empty()) << other.kind;
            }
        f.run(std::string("delon") + slot.kind, {});
        EXPECT_TRUE((core.*slot.block).getName().empty());
    }
    // These bindings belong to the core and not to a layer, so none of them may reach the
    // per-layer records.
    EXPECT_TRUE(core.saveData->layerBlocks.empty());
}

TEST(EventTags, EndOfPlayBindingsGoToTheSoundOrVideoThatPlaysNow)
{
    EventFixture f;
    CTolvane& core = *f.core;
    // Puts a player into the manager under a given handle and also returns it, so the test can
    // read the finish callback that the tag set through the manager.
    auto add = [](CSoundManager& manager, int handle) {
        auto player = std::make_shared<CSoundPlayer>(WindowHandle{});
        manager.getObjects()[handle] = std::make_unique<CSoundManager::CSoundObject>(&manager, player);
        return player;
    };
    // The tag finds its player in two ways. Without an id it takes bgmHandle, here 3; with an id
    // it looks up the channel name, so "voice" leads to handle 8. The id "never" has no channel
    // and must be passed over quietly.
    auto music = add(*core.bgm, 3);
    core.bgmHandle = 3;
    auto voice = add(*core.se, 8);
    core.seChannels["voice"] = 8;
    f.run("setonsoundfinish", {{"label", "other"}});
    f.run("setonsoundfinish", {{"id", "voice"}, {"label", "clicked"}});
    f.run("setonsoundfinish", {{"id", "never"}, {"label", "x"}});
    // Asserted, not just expected, because calling an empty std::function below would throw.
    ASSERT_TRUE(static_cast<bool>(music->getFinishCallback()));
    ASSERT_TRUE(static_cast<bool>(voice->getFinishCallback()));
    voice->getFinishCallback()();
    // Index 1 is "clicked", bound to the voice, and 3 below is "other", bound to the music, so the
    // two callbacks were not mixed up.
    EXPECT_EQ(core.caret.index, 1);
    music->getFinishCallback()();
    EXPECT_EQ(core.caret.index, 3);
    f.run("delonsoundfinish", {{"id", "voice"}});
    f.run("delonsoundfinish", {});
    EXPECT_FALSE(static_cast<bool>(music->getFinishCallback()));
    EXPECT_FALSE(static_cast<bool>(voice->getFinishCallback()));

    auto video = std::make_shared<CFakeVideo>();
    core.stage->rootLayer->setChild(
        "movie", std::make_shared<CTolvaneLayer>(nullptr, nullptr, std::make_shared<CLayer>(nullptr), video));
    f.run("setonvideofinish", {{"id", "movie"}, {"handler", "probe"}, {"at", "movie"}});
    // The button has no video, so there is nothing to bind, and the binding of the movie must stay
    // as it was.
    f.run("setonvideofinish", {{"id", "ui.button"}, {"handler", "probe"}});
    ASSERT_TRUE(static_cast<bool>(video->finish));
    video->finish();
    // A binding with a handler attribute puts a tag on the caret's reserved list, and the
    // attributes of the binding travel with it. That is how "at" shows which binding fired.
    EXPECT_EQ(core.caret.reservedTags.back().getAttribute("at"), "movie");
    f.run("delonvideofinish", {{"id", "movie"}});
    EXPECT_FALSE(static_cast<bool>(video->finish));
}

TEST(EventTags, AHandlerThatUnbindsItselfWhileItRunsKeepsItsBlock)
{
    EventFixture f;
    CTolvane& core = *f.core;
    f.run("setonclick", {{"id", "ui.button"}, {"label", "clicked"}, {"handler", "probe"}, {"at", "kept"}});
    // Moved away from both labels, so that the later 1 can only come from the handler's own jump.
    f.core->caret.index = 4;
    // The only copy of the bound function, as the layer holds it.
    auto running = std::make_shared<ILayer::EventHandler>(f.handler(ILayer::EVENT_CLICK));
    f.run("delonclick", {{"id", "ui.button"}});
    // Runs in the middle of the handler, from the event filter. It destroys the function object
    // being executed and binds the layer to "other". A handler that still read its block through
    // the function or the layer after this point would use freed memory or the new label.
    f.lua().onEvent = [&](const CScriptBlock&) {
        *running = nullptr;
        f.run("setonclick", {{"id", "ui.button"}, {"label", "other"}});
    };
    (*running)();
    // Index 1 is "clicked" and the reserved tag says "kept": both come from the block the handler
    // held when it started, not from the binding made meanwhile.
    EXPECT_EQ(core.caret.index, 1);
    ASSERT_EQ(core.caret.reservedTags.size(), 1u);
    EXPECT_EQ(core.caret.reservedTags[0].getAttribute("at"), "kept");
    // Queued outside the states that run handlers, then run at the mode's end.
    f.lua().onEvent = nullptr;
    // The click above used up this frame, and the next one does not penetrate, so without this
    // reset it would be dropped instead of queued.
    core.clickFiredThisFrame = false;
    // A transition is not a state that runs handlers, so the click is put in queuedHandlers.
    // leaveMode() then runs it, and the caret goes to 3, the label of the newer binding.
    core.caret.setStatus(CTolvane::STATUS_TRANSITION);
    f.handler(ILayer::EVENT_CLICK)();
    EXPECT_EQ(core.queuedHandlers.size(), 1u);
    core.leaveMode();
    EXPECT_EQ(core.caret.index, 3);
}

} // namespace
