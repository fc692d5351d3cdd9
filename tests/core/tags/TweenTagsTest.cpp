// lytween, lytweendel and tween sets on a scripted clock: what a tween
// drives frame by frame, the records a slot load replays, the finish
// behaviours (wait, delete, handler), and waits that end when their tween
// goes without finishing.

#include "tests/core/tags/StageTagSupport.h"

#include "graphics/CAnimationLayer.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "text/CLinkableTextLayer.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

const char LAYER_MESSAGE[] = "指定されたレイヤーが見つかりません。";

// lyc leaves the first record of layer a, so a record count of 1 means that no tween has added one
// and 2 that one has. The spare [stop]s are where the script halts after a sync wait.
struct TweenFixture : StageFixture {
    TweenFixture() : StageFixture({}, {{"main.iet", "[stop]\n[stop]\n[stop]"}})
    {
        frame(0);
        EXPECT_EQ(core->caret.status, CTolvane::STATUS_STOP);
        tag("lyc", {{"id", "a"}, {"width", "4"}, {"height", "4"}, {"color", "FFFFFF"}});
        // The callback keeps a pointer to this fixture, which therefore must stay where it is
        // while events can arrive.
        lua().onEvent = [this](const CScriptBlock& block) { handled.push_back(block.getAttribute("handler")); };
    }
    void frame(uint32_t ms) { driver.frame(*core, ms); }
    void tween(Attributes attributes, bool replay = false) { tag("lytween", attributes, replay); }
    // The one tween the layer holds, as the registry has it.
    TTween<float>* tweenOf(const std::string& id)
    {
        // Null also when the layer holds several tweens, so a test cannot pick one by chance. The
        // cast gives null for a handle of any other kind of tween.
        auto node = layer(id);
        if (!node || node->getTweenHandles().size() != 1)
            return nullptr;
        return dynamic_cast<TTween<float>*>(findTween(*node->getTweenHandles().begin()));
    }
    CTolvane::STATUS status() const { return core->caret.status; }
    // "name attribute=value" of the last record of the id.
    std::string lastRecord(const std::string& id, const std::string& attribute)
    {
        // Indexing adds an empty list for an unknown id, so a test that counts the records of an
        // id should not ask here first.
        const CSaveData::BlockList& blocks = records()[id];
        if (blocks.empty())
            return "";
        return blocks.back().getName() + " " + attribute + "=" + blocks.back().getAttribute(attribute);
    }

    CFrameDriver driver;
    std::vector<std::string> handled;
};

TEST(TweenTags, TheRecordLeftForALoad)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes;
        const char* record;
    };
    // A tween that ends is recorded as the lyprop of its final value, with the text as written:
    // 0.0 stays 0.0. An odd yoyo count ends at from, an even one at to, and a loop or repeat
    // attribute, even 0, puts yoyo out of play. Endless tweens and those with delete=1 are kept as
    // the lytween itself, whose alpha is empty because the property's name is in param.
    const Case cases[] = {
        {{}, "lyprop alpha=255"},
        {{{"yoyo", "1"}}, "lyprop alpha=0.0"},
        {{{"yoyo", "3"}}, "lyprop alpha=0.0"},
        {{{"yoyo", "2"}}, "lyprop alpha=255"},
        {{{"loop", "2"}}, "lyprop alpha=255"},
        {{{"repeat", "2"}}, "lyprop alpha=255"},
        {{{"loop", "0"}, {"yoyo", "1"}}, "lyprop alpha=255"},
        {{{"loop", "1"}, {"yoyo", "-1"}}, "lyprop alpha=255"},
        {{{"repeat", "1"}, {"yoyo", "-1"}}, "lyprop alpha=255"},
        {{{"delete", "0"}}, "lyprop alpha=255"},
        {{{"loop", "-1"}}, "lytween alpha="},
        {{{"repeat", "-1"}}, "lytween alpha="},
        {{{"yoyo", "-1"}}, "lytween alpha="},
        {{{"loop", "-1"}, {"yoyo", "1"}}, "lytween alpha="},
        {{{"delete", "1"}}, "lytween alpha="},
        {{{"delete", "1"}, {"yoyo", "1"}}, "lytween alpha="},
    };
    for (const Case& c : cases) {
        CScriptBlock block = makeBlock("lytween", {{"id", "a"}, {"param", "alpha"}, {"from", "0.0"}, {"to", "255"},
                                                   {"time", "100"}});
        for (const auto& [key, value] : c.attributes)
            block.setAttribute(key, value);
        SCOPED_TRACE(block.toTagText());
        TweenFixture f;
        f.core->executeTag(false, block);
        EXPECT_EQ(f.lastRecord("a", "alpha"), c.record);
        EXPECT_EQ(f.records()["a"].size(), 2u);
        // rfind from position 0 asks whether the text starts with lytween. Such a record has to
        // match the whole tag, since a load runs it again.
        if (std::string(c.record).rfind("lytween", 0) == 0) {
            EXPECT_EQ(f.records()["a"].back().toTagText(), block.toTagText());
        }
        // A replayed tween runs but leaves no record.
        f.core->executeTag(true, block);
        EXPECT_EQ(f.records()["a"].size(), 2u);
    }
}

TEST(TweenTags, AttributesReadIntoTheTween)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> attributes;
        int ease;
        uint32_t duration, delay, loopDelay;
        int32_t loops, yoyos;
        float from, to;
    };
    // Trailing text is ignored, so 40px is 40. time wins over msec, and negative times become 0
    // rather than wrap to a huge unsigned number. loop switches yoyo off. Alpha is divided by 255
    // (51 gives 0.2) and scales by 100 (25 gives 0.25). Ease names are matched by case:
    // EaseOut_Back falls back to 0, while easeout_back is 23.
    const Case cases[] = {
        {{{"param", "left"}, {"from", "1.5"}, {"to", "40px"}, {"time", "300"}}, 0, 300, 0, 0, 0, 0, 1.5f, 40},
        {{{"param", "left"}, {"msec", "300"}}, 0, 300, 0, 0, 0, 0, 0, 0},
        {{{"param", "left"}, {"time", "200"}, {"msec", "300"}}, 0, 200, 0, 0, 0, 0, 0, 0},
        {{{"param", "left"}, {"time", "-5"}, {"delay", "-1"}}, 0, 0, 0, 0, 0, 0, 0, 0},
        {{{"param", "top"}, {"delay", "50ms"}, {"loopdelay", "20"}, {"loop", "3"}, {"yoyo", "2"}}, 0, 0, 50, 20, 3, 0,
         0, 0},
        {{{"param", "top"}, {"yoyo", "2"}}, 0, 0, 0, 0, 0, 2, 0, 0},
        {{{"param", "alpha"}, {"from", "51"}, {"to", "255"}, {"ease", "easeout_back"}}, 23, 0, 0, 0, 0, 0, 0.2f, 1},
        {{{"param", "xscale"}, {"from", "50"}, {"to", "200"}, {"ease", "easein_quad"}}, 1, 0, 0, 0, 0, 0, 0.5f, 2},
        {{{"param", "yscale"}, {"to", "25"}, {"ease", "easeinout_bounce"}}, 30, 0, 0, 0, 0, 0, 0, 0.25f},
        {{{"param", "rotate"}, {"to", "90"}, {"ease", "EaseOut_Back"}}, 0, 0, 0, 0, 0, 0, 0, 90},
        {{{"param", "rotate"}, {"ease", "easeinout_circ"}}, 18, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CScriptBlock block = makeBlock("lytween", {{"id", "a"}});
        for (const auto& [key, value] : c.attributes)
            block.setAttribute(key, value);
        SCOPED_TRACE(block.toTagText());
        // Each case starts with a new fixture, because tweenOf needs the layer to hold exactly one
        // tween.
        TweenFixture f;
        f.core->executeTag(false, block);
        TTween<float>* tween = f.tweenOf("a");
        ASSERT_NE(tween, nullptr);
        EXPECT_EQ(tween->ease, c.ease);
        EXPECT_EQ(tween->duration, c.duration);
        EXPECT_EQ(tween->delay, c.delay);
        EXPECT_EQ(tween->loopDelay, c.loopDelay);
        EXPECT_EQ(tween->loopCount, c.loops);
        EXPECT_EQ(tween->yoyoCount, c.yoyos);
        EXPECT_FLOAT_EQ(float(tween->from), c.from);
        EXPECT_FLOAT_EQ(float(tween->to), c.to);
    }
}

TEST(TweenTags, AlphaRunsOnTheClockFromItsStartValue)
{
    TweenFixture f;
    auto a = f.layer("a");
    f.tween({{"id", "a"}, {"param", "alpha"}, {"from", "0"}, {"to", "255"}, {"time", "500"}});
    EXPECT_FLOAT_EQ(a->getAlpha(), 0.0f) << "set at once";
    ASSERT_EQ(a->getTweenHandles().size(), 1u);
    int32_t handle = *a->getTweenHandles().begin();
    // The first frame starts the tween's clock, so its 16 ms do not count. After it 250 ms is half
    // of 500, 249 more make 499 and the last one ends the tween.
    f.frame(16);
    EXPECT_FLOAT_EQ(a->getAlpha(), 0.0f);
    f.frame(250);
    EXPECT_FLOAT_EQ(a->getAlpha(), 0.5f);
    f.frame(249);
    EXPECT_LT(a->getAlpha(), 1.0f);
    f.frame(1);
    EXPECT_FLOAT_EQ(a->getAlpha(), 1.0f);
    f.frame(16);
    // The registry is looked at one frame after the end, by which time the finished tween has been
    // dropped.
    EXPECT_EQ(findTween(handle), nullptr);
}

TEST(TweenTags, FailuresDoNothing)
{
    TweenFixture f;
    // sync=1 would show a tween that was started by mistake, because the status would turn to
    // STATUS_WAIT.
    f.tween({{"id", "none"}, {"param", "left"}, {"to", "9"}, {"sync", "1"}});
    EXPECT_NE(f.takeOutput().find(LAYER_MESSAGE), std::string::npos);
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
    EXPECT_EQ(f.records().count("none"), 0u);
    // width is not a property lytween drives, so nothing starts and nothing is printed; the only
    // record left is that of lyc.
    f.tween({{"id", "a"}, {"param", "width"}, {"to", "9"}, {"sync", "1"}});
    EXPECT_EQ(f.takeOutput(), "");
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
    EXPECT_EQ(f.records()["a"].size(), 1u);
    EXPECT_TRUE(f.layer("a")->getTweenHandles().empty());
    // lytweendel and a set naming nothing are silent.
    f.tag("lytweendel", {{"id", "none"}});
    f.tag("tweenset", {});
    f.tween({{"id", "a"}, {"param", "left"}, {"to", "9"}});
    // This plays a layer that vanished while its set was open. Closing the set has to pass over it
    // without a message and still hand the tween to a.
    f.core->openTweenLayers.insert("gone");
    f.tag("/tweenset", {});
    EXPECT_EQ(f.takeOutput(), "");
    EXPECT_EQ(f.layer("a")->getTweenHandles().size(), 1u);
}

TEST(TweenTags, ASetRunsItsTweensOneAfterAnother)
{
    TweenFixture f;
    auto a = f.layer("a");
    // 7 and 9 differ from the from values of both tweens, so a start value set too early would
    // show. Outside a set lytween applies from at once.
    a->setLeft(7);
    a->setTop(9);
    f.tag("tweenset", {});
    auto* open = f.core->openTweenQueue.get();
    f.tag("tweenset", {});
    EXPECT_EQ(f.core->openTweenQueue.get(), open) << "sets do not nest";
    f.tween({{"id", "a"}, {"param", "left"}, {"from", "0"}, {"to", "100"}, {"time", "200"}});
    f.tween({{"id", "a"}, {"param", "top"}, {"from", "0"}, {"to", "50"}, {"time", "200"}});
    f.frame(16);
    EXPECT_FLOAT_EQ(a->getLeft(), 7) << "nothing moves before the set closes";
    EXPECT_FLOAT_EQ(a->getTop(), 9);
    f.tag("/tweenset", {});
    EXPECT_FALSE(f.core->openTweenQueue);
    EXPECT_TRUE(f.core->openTweenLayers.empty());
    // The whole set counts as one tween on the layer, with a single handle.
    ASSERT_EQ(a->getTweenHandles().size(), 1u);
    f.frame(16);
    EXPECT_FLOAT_EQ(a->getLeft(), 0);
    EXPECT_FLOAT_EQ(a->getTop(), 9);
    f.frame(100);
    EXPECT_FLOAT_EQ(a->getLeft(), 50);
    EXPECT_FLOAT_EQ(a->getTop(), 9);
    // left ends, and top starts in the same frame.
    f.frame(100);
    // left has used up its 200 ms exactly, so top begins at 0 with no time left over; 100 ms later
    // it is halfway at 25.
    EXPECT_FLOAT_EQ(a->getLeft(), 100);
    EXPECT_FLOAT_EQ(a->getTop(), 0);
    f.frame(100);
    EXPECT_FLOAT_EQ(a->getTop(), 25);
    f.frame(100);
    EXPECT_FLOAT_EQ(a->getTop(), 50);
}

TEST(TweenTags, EveryLayerOfASetHoldsTheWholeSet)
{
    TweenFixture f;
    f.tag("lyc", {{"id", "b"}, {"width", "4"}, {"height", "4"}, {"color", "FFFFFF"}});
    f.tag("tweenset", {});
    f.tween({{"id", "a"}, {"param", "left"}, {"to", "100"}, {"time", "200"}});
    f.tween({{"id", "b"}, {"param", "left"}, {"to", "30"}, {"time", "200"}});
    f.tween({{"id", "!"}, {"param", "top"}, {"to", "5"}, {"time", "200"}});
    f.tag("/tweenset", {});
    int32_t handle = *f.layer("a")->getTweenHandles().begin();
    // All three layers carry the same handle, though each is driven by just one of the tweens.
    EXPECT_EQ(f.layer("b")->getTweenHandles(), std::set<int32_t>{handle});
    EXPECT_EQ(f.core->stage->rootLayer->getTweenHandles(), std::set<int32_t>{handle});
    f.frame(16);
    // Finishing it through any of them finishes every tween of the set.
    f.tag("lytweendel", {{"id", "b"}});
    EXPECT_FLOAT_EQ(f.layer("a")->getLeft(), 100);
    EXPECT_FLOAT_EQ(f.layer("b")->getLeft(), 30);
    // This tween had not begun, as the first of the set still had 200 ms to run, but it went to
    // its end value with the others.
    EXPECT_FLOAT_EQ(f.core->stage->rootLayer->getTop(), 5);
}

TEST(TweenTags, TheRootAndADetachedMessageLayer)
{
    TweenFixture f;
    CStage& stage = *f.core->stage;
    f.tween({{"id", "!"}, {"param", "left"}, {"from", "0"}, {"to", "10"}, {"time", "100"}});
    f.frame(16);
    f.frame(100);
    EXPECT_FLOAT_EQ(stage.rootLayer->getLeft(), 10);

    // The layer is attached and detached first so that a message layer exists off the stage. The
    // stage keeps the handles of such a layer's tweens in messageLayerTweens, by name.
    stage.changeMessageLayer("msg", 1);
    stage.changeMessageLayer("msg", -1);
    ASSERT_TRUE(stage.messageLayers.count("msg"));
    ASSERT_FALSE(stage.messageLayers["msg"].attached);
    f.tween({{"id", "~msg"}, {"param", "top"}, {"from", "0"}, {"to", "40"}, {"time", "200"}});
    EXPECT_EQ(stage.messageLayerTweens["msg"].size(), 1u);
    EXPECT_EQ(f.lastRecord("~msg", "top"), "lyprop top=40");
    f.frame(16);
    f.frame(100);
    EXPECT_FLOAT_EQ(stage.messageLayers["msg"].layer->getTop(), 20);

    // Attached again, detached again: the stage replaces the layer by a
    // copy, and the tween goes on with the copy.
    stage.changeMessageLayer("msg", 1);
    // The weak pointer shows that nothing, the tween included, keeps the replaced layer alive. The
    // tween goes on by time: 150 of 200 ms on the way to 40 gives 30.
    std::weak_ptr<CLinkableTextLayer> old = stage.messageLayers["msg"].layer;
    stage.changeMessageLayer("msg", -1);
    ASSERT_TRUE(old.expired()) << "the replaced layer is released";
    f.frame(50);
    EXPECT_FLOAT_EQ(stage.messageLayers["msg"].layer->getTop(), 30);
    f.tag("lytweendel", {{"id", "~msg"}});
    EXPECT_FLOAT_EQ(stage.messageLayers["msg"].layer->getTop(), 40);
    EXPECT_EQ(stage.messageLayerTweens["msg"].size(), 1u) << "the handles stay";
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(TweenTags, SyncWaitsUntilTheTweenEnds)
{
    TweenFixture f;
    f.tween({{"id", "a"}, {"param", "left"}, {"to", "10"}, {"time", "100"}, {"sync", "1"}, {"delete", "1"}});
    EXPECT_EQ(f.status(), CTolvane::STATUS_WAIT);
    // The index stays put during the wait and moves by one when it ends, so the script neither
    // waits twice nor skips a tag.
    int32_t index = f.core->caret.index;
    f.frame(16);
    f.frame(50);
    EXPECT_EQ(f.status(), CTolvane::STATUS_WAIT);
    EXPECT_EQ(f.core->caret.index, index);
    f.frame(50);
    // The script goes on in the frame the tween ends; with sync, delete
    // does nothing.
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
    EXPECT_EQ(f.core->caret.index, index + 1);
    ASSERT_TRUE(f.layer("a"));
    EXPECT_FLOAT_EQ(f.layer("a")->getLeft(), 10);
}

TEST(TweenTags, ASyncTweenInASetWaitsFromTheEndOfTheSet)
{
    TweenFixture f;
    f.tag("tweenset", {});
    f.tween({{"id", "a"}, {"param", "left"}, {"to", "10"}, {"time", "100"}, {"sync", "1"}});
    // Waiting here would keep the script from ever reaching "/tweenset".
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
    f.tween({{"id", "a"}, {"param", "top"}, {"to", "10"}, {"time", "100"}});
    f.tag("/tweenset", {});
    EXPECT_EQ(f.status(), CTolvane::STATUS_WAIT);
    int32_t index = f.core->caret.index;
    f.frame(16);
    f.frame(50);
    EXPECT_EQ(f.status(), CTolvane::STATUS_WAIT);
    // left ends here after 100 ms while top still has its own 100 to go: the wait is for the sync
    // tween, not for the whole set.
    f.frame(50);
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
    EXPECT_EQ(f.core->caret.index, index + 1);
    EXPECT_FLOAT_EQ(f.layer("a")->getLeft(), 10);
    // A set without one waits for nothing.
    f.tag("tweenset", {});
    f.tween({{"id", "a"}, {"param", "left"}, {"to", "0"}, {"time", "100"}});
    f.tag("/tweenset", {});
    EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
}

TEST(TweenTags, ASyncWaitEndsWhenItsTweenGoesWithoutFinishing)
{
    struct Case {
        const char* what;
        std::function<void(TweenFixture&)> stop;
    };
    // The tween of 100000 ms cannot end by itself within the two frames, so what releases the
    // script is the loss of the tween.
    const Case cases[] = {
        {"lydel", [](TweenFixture& f) { f.tag("lydel", {{"id", "a"}}); }},
        {"lyc over it",
         [](TweenFixture& f) { f.tag("lyc", {{"id", "a"}, {"width", "2"}, {"height", "2"}, {"color", "000000"}}); }},
        {"anime over it",
         [](TweenFixture& f) {
             // The debug skip covers just the anime tag; it is over again before the frame that
             // has to end the wait.
             f.core->debugSkipTarget = 40;
             f.tag("anime", {{"id", "a"}, {"mode", "init"}, {"file", "x.png"}});
             f.core->debugSkipTarget = 0;
         }},
        {"its set stopped with another layer of the set",
         [](TweenFixture& f) { f.tag("lydel", {{"id", "b"}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TweenFixture f;
        f.tag("lyc", {{"id", "b"}, {"width", "4"}, {"height", "4"}, {"color", "FFFFFF"}});
        // The case's label decides whether a set is opened, so the word set may appear only in
        // labels that need one.
        bool inSet = std::string(c.what).find("set") != std::string::npos;
        if (inSet) {
            f.tag("tweenset", {});
            f.tween({{"id", "b"}, {"param", "left"}, {"to", "10"}, {"time", "1000"}});
        }
        f.tween({{"id", "a"}, {"param", "left"}, {"to", "10"}, {"time", "100000"}, {"sync", "1"}});
        if (inSet)
            f.tag("/tweenset", {});
        EXPECT_EQ(f.status(), CTolvane::STATUS_WAIT);
        int32_t index = f.core->caret.index;
        f.frame(16);
        c.stop(f);
        f.frame(16);
        EXPECT_EQ(f.status(), CTolvane::STATUS_STOP);
        EXPECT_EQ(f.core->caret.index, index + 1);
    }
}

TEST(TweenTags, DeleteRemovesTheLayerFromInsideTheTweenStep)
{
    TweenFixture f;
    f.tween({{"id", "a"}, {"param", "alpha"}, {"from", "255"}, {"to", "0"}, {"time", "100"}, {"delete", "1"}});
    EXPECT_EQ(f.lastRecord("a", "param"), "lytween param=alpha");
    f.frame(16);
    f.frame(50);
    ASSERT_TRUE(f.layer("a"));
    f.frame(50);
    // The layer goes while its own tween is being stepped, and its records go too, so a load does
    // not bring it back. The extra frame afterwards shows that nothing still reaches for it.
    EXPECT_FALSE(f.layer("a"));
    EXPECT_EQ(f.records().count("a"), 0u);
    f.frame(16);

    // The same inside a set whose next tween drives the deleted layer.
    f.tag("lyc", {{"id", "a"}, {"width", "4"}, {"height", "4"}, {"color", "FFFFFF"}});
    f.tag("tweenset", {});
    f.tween({{"id", "a"}, {"param", "left"}, {"to", "5"}, {"time", "50"}, {"delete", "1"}});
    f.tween({{"id", "a"}, {"param", "top"}, {"to", "5"}, {"time", "50"}});
    f.tag("/tweenset", {});
    f.frame(16);
    f.frame(50);
    EXPECT_FALSE(f.layer("a"));
    f.frame(16);
    // Long enough for the top tween to have run its 50 ms, had it gone on.
    f.frame(100);
    EXPECT_EQ(f.takeOutput(), "");
}

TEST(TweenTags, LytweendelFinishesAnEndlessTweenAndForgetsItsRecords)
{
    TweenFixture f;
    f.tween({{"id", "a"}, {"param", "left"}, {"from", "0"}, {"to", "80"}, {"time", "100"}, {"loop", "-1"},
             {"handler", "ended"}});
    EXPECT_EQ(f.lastRecord("a", "loop"), "lytween loop=-1");
    f.frame(16);
    f.frame(30);
    EXPECT_LT(f.layer("a")->getLeft(), 80);
    f.tag("lytweendel", {{"id", "a"}});
    EXPECT_FLOAT_EQ(f.layer("a")->getLeft(), 80);
    EXPECT_EQ(f.handled, std::vector<std::string>{"ended"});
    // The endless lytween is gone from the records, so the last one is that of lyc, which has no
    // param.
    EXPECT_EQ(f.lastRecord("a", "param"), "lyc param=");
    f.frame(16);
    // Three more rounds of 100 ms would show a loop still running, either in left or in a second
    // call of the handler.
    f.frame(300);
    EXPECT_FLOAT_EQ(f.layer("a")->getLeft(), 80);
    EXPECT_EQ(f.handled.size(), 1u);
    EXPECT_TRUE(f.layer("a")->getTweenHandles().empty());
}

TEST(TweenTags, AHandlerRunsWhenTheTweenEnds)
{
    TweenFixture f;
    f.tween({{"id", "a"}, {"param", "left"}, {"to", "80"}, {"time", "100"}, {"handler", "ended"}});
    f.frame(16);
    // The handler waits for the end; the first frame just starts the tween.
    EXPECT_TRUE(f.handled.empty());
    f.frame(100);
    EXPECT_EQ(f.handled, std::vector<std::string>{"ended"});
}

} // namespace
