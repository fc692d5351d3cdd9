// The click wait and the wait tag on a scripted clock: time, click, sound,
// video and text waits, which of them counts, and the skip rules.

#include "tests/core/tags/TagTestSupport.h"

#include "graphics/CTolvaneLayer.h"
#include "media/CSoundPlayer.h"
#include "text/CLinkableTextLayer.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

constexpr int KEY_ENTER = 13;

// A player whose start time the test sets.
class CStartedPlayer : public CSoundPlayer {
public:
    CStartedPlayer(uint32_t start) : CSoundPlayer(WindowHandle{}) { m_startTime = start; }
};

// A message layer that records the appearance effects it is asked for and
// whose effects end when the test says so.
class CRecordingTextLayer : public CLinkableTextLayer {
public:
    CRecordingTextLayer() : CLinkableTextLayer(nullptr, nullptr) {}
    void playTextTween(const TweenList& tweens, bool keepStart) override
    {
        played.push_back(tweens.size());
        EXPECT_TRUE(keepStart);
    }
    bool isTextTweenFinished() const override { return appearanceDone; }
    bool isTextClearTweenFinished() const override { return clearDone; }
    std::vector<size_t> played;
    bool appearanceDone = false;
    bool clearDone = false;
};

// "wait" with the attributes, then a probe "after", in a booted core.
struct WaitFixture : TagFixture {
    explicit WaitFixture(Attributes attributes) : TagFixture(files(attributes))
    {
        probe.install(*core);
        layer = std::make_shared<CRecordingTextLayer>();
        // The text is complete, so that a click ends a click wait.
        layer->appearanceDone = true;
        core->stage->currentMessageLayer = layer;
        core->textTweensIn[""] = CTextLayer::TweenList(2);
    }
    static std::map<std::string, std::string> files(Attributes attributes)
    {
        CBinaryScenario main;
        main.block("wait", 1, std::vector<std::pair<std::string, std::string>>(attributes));
        main.block("probe", 2, {{"at", "after"}}).block("@", 3);
        return {{"main.iet", main.bytes()}};
    }
    void frame(uint32_t ms = 16) { driver.frame(*core, ms); }
    bool continued() const { return !probe.hits.empty(); }
    // A sound-effect channel whose sound started at start.
    void playOnChannel(const std::string& channel, int handle, uint32_t start, int state = 1)
    {
        core->seChannels[channel] = handle;
        se().getObjects()[handle] =
            std::make_unique<CSoundManager::CSoundObject>(&se(), std::make_shared<CStartedPlayer>(start));
        se().playStates[handle] = state;
    }

    CFrameDriver driver;
    CTagProbe probe;
    std::shared_ptr<CRecordingTextLayer> layer;
};

TEST(WaitTags, APlainWaitEndsInTheNextLaterFrame)
{
    WaitFixture f({});
    f.frame();
    EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_WAIT);
    EXPECT_FALSE(f.continued());
    f.frame(1);
    EXPECT_TRUE(f.continued());
    // The text shown with its appearance effects.
    EXPECT_EQ(f.layer->played.front(), 2u);
}

TEST(WaitTags, ATimedWaitEndsAfterItsTimeOrAtAClickWithInputOne)
{
    for (bool click : {false, true}) {
        SCOPED_TRACE(click);
        WaitFixture f({{"time", "500"}, {"input", "1"}});
        f.frame();
        EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_CLICK_WAIT);
        f.frame(100);
        EXPECT_FALSE(f.continued());
        if (click) {
            f.driver.tap(*f.core, KEY_ENTER);
            f.frame(16);
            EXPECT_TRUE(f.continued());
        } else {
            f.frame(399);
            EXPECT_FALSE(f.continued());
            f.frame(2);
            EXPECT_TRUE(f.continued());
        }
    }
    // Without input 1 a click does not end it.
    WaitFixture f({{"time", "500"}});
    f.frame();
    f.driver.tap(*f.core, KEY_ENTER);
    f.frame(16);
    EXPECT_FALSE(f.continued());
}

TEST(WaitTags, InputTwoDropsTheWaitWhileSkipping)
{
    for (bool skipping : {true, false}) {
        SCOPED_TRACE(skipping);
        WaitFixture f({{"time", "1000"}, {"input", "2"}});
        f.core->skipUnread = true;
        f.core->commandSkipOn = skipping;
        f.frame();
        EXPECT_EQ(f.continued(), skipping);
        // Skipped or not: no effects shown while skipping.
        if (!skipping) {
            f.frame(999);
            EXPECT_FALSE(f.continued());
            f.frame(2);
            EXPECT_TRUE(f.continued());
        }
    }
    // A plain wait while skipping waits, showing the text at once.
    WaitFixture f({{"time", "100"}});
    f.core->skipUnread = true;
    f.core->commandSkipOn = true;
    f.frame();
    EXPECT_FALSE(f.continued());
    EXPECT_EQ(f.layer->played, std::vector<size_t>{0});
}

TEST(WaitTags, ASoundWaitFollowsTheChannel)
{
    // With a time: from the sound's start, whether or not it still plays.
    {
        WaitFixture f({{"se", "voice"}, {"time", "300"}});
        uint32_t start = f.driver.clock.now() - 200;
        f.playOnChannel("voice", 4, start);
        f.frame();
        EXPECT_EQ(f.core->caret.deadline, start + 300);
        EXPECT_FALSE(f.continued());
        f.se().playStates[4] = 0;
        f.frame(50);
        EXPECT_FALSE(f.continued());
        f.frame(50);
        EXPECT_TRUE(f.continued());
    }
    // Without a time: until the sound stops.
    {
        WaitFixture f({{"se", "voice"}});
        f.playOnChannel("voice", 4, 1);
        f.frame();
        EXPECT_TRUE(f.core->caret.waitSound);
        EXPECT_EQ(f.core->caret.waitSoundChannel, "voice");
        EXPECT_EQ(f.core->caret.waitSoundHandle, 4);
        f.frame(5000);
        EXPECT_FALSE(f.continued());
        f.se().playStates[4] = 0;
        f.frame();
        EXPECT_TRUE(f.continued());
    }
    // A channel never played, or a sound that has not started: no wait, and
    // the status stays as it was.
    for (bool known : {false, true}) {
        WaitFixture f({{"se", "voice"}, {"time", "300"}});
        if (known)
            f.playOnChannel("voice", 4, 0);
        f.frame();
        EXPECT_TRUE(f.continued());
        EXPECT_NE(f.core->caret.previousStatus, CTolvane::STATUS_WAIT);
    }
}

TEST(WaitTags, AVideoWaitEndsWhenTheLayerHasNoPlayingVideo)
{
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        WaitFixture f({{"video", "movie"}});
        if (present)
            f.core->stage->rootLayer->setChild("movie", std::make_shared<CTolvaneLayer>(nullptr, nullptr));
        f.frame();
        EXPECT_TRUE(f.core->caret.waitVideo);
        EXPECT_EQ(f.core->caret.waitVideoLayer, "movie");
        EXPECT_FALSE(f.continued());
        f.frame();
        EXPECT_TRUE(f.continued());
    }
}

TEST(WaitTags, ScenarioWaitsFollowTheTextEffects)
{
    {
        WaitFixture f({{"scenario", "1"}});
        f.layer->appearanceDone = false;
        f.core->skipUnread = true;
        f.core->commandSkipOn = true;
        f.frame();
        // The effects run even while skipping: the wait is for them.
        EXPECT_EQ(f.layer->played, std::vector<size_t>{2});
        f.frame(5000);
        EXPECT_FALSE(f.continued());
        f.layer->appearanceDone = true;
        f.frame();
        EXPECT_TRUE(f.continued());
    }
    {
        WaitFixture f({{"scenario", "2"}});
        f.layer->appearanceDone = false;
        f.frame();
        EXPECT_TRUE(f.layer->played.empty());
        f.layer->appearanceDone = true;
        f.frame(5000);
        EXPECT_FALSE(f.continued());
        f.layer->clearDone = true;
        f.frame();
        EXPECT_TRUE(f.continued());
    }
}

TEST(WaitTags, SoundCountsBeforeVideoAndBothBeforeScenarioAndTime)
{
    struct Case {
        Attributes attributes;
        bool sound, video, text, time;
    } cases[] = {
        {{{"se", "voice"}, {"video", "movie"}, {"scenario", "1"}}, true, false, false, false},
        // A sound with a time waits from its start.
        {{{"se", "voice"}, {"video", "movie"}, {"scenario", "1"}, {"time", "9000"}}, false, false, false, true},
        {{{"video", "movie"}, {"scenario", "1"}, {"time", "9"}}, false, true, false, false},
        {{{"scenario", "1"}, {"time", "9"}}, false, false, true, false},
        {{{"scenario", "3"}, {"time", "9"}}, false, false, false, true},
    };
    for (const Case& c : cases) {
        WaitFixture f(c.attributes);
        f.playOnChannel("voice", 4, 1);
        f.frame();
        const CCaret& caret = f.core->caret;
        EXPECT_EQ(caret.waitSound, c.sound);
        EXPECT_EQ(caret.waitVideo, c.video);
        EXPECT_EQ(caret.waitTextTween, c.text);
        EXPECT_EQ(caret.waitTime, c.time);
    }
}

TEST(WaitTags, AClickWaitCallsItsLuaHandlerAndForgetsAFailingOne)
{
    CharsetScope charset(CHARSET_UTF8);
    TagFixture f;
    auto layer = std::make_shared<CRecordingTextLayer>();
    f.core->stage->currentMessageLayer = layer;
    f.core->luaOnClickWaitIn = "onWait";
    f.lua().failingFunctions.insert("onWait");
    f.core->autosaveMode = 2;
    size_t saves = f.saves().size();
    f.run("@", {});
    EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_CLICK_WAIT);
    EXPECT_EQ(f.takeOutput(), "[Lua] onClickWaitIn onWait: boom in onWait\n");
    EXPECT_TRUE(f.core->luaOnClickWaitIn.empty());
    ASSERT_EQ(f.saves().size(), saves + 1);
    EXPECT_EQ(f.saves().back().file, "autosave.dat");
    f.core->setStatus(CTolvane::STATUS_RUN);
    f.run("@", {});
    EXPECT_EQ(f.lua().calls, std::vector<std::string>{"onWait"});
    // Skipping: the text at once, no autosave.
    f.core->setStatus(CTolvane::STATUS_RUN);
    f.core->commandSkipOn = true;
    saves = f.saves().size();
    f.run("@", {});
    EXPECT_EQ(f.saves().size(), saves);
    EXPECT_EQ(layer->played.back(), 0u);
    // Nothing while locked.
    f.core->caret.status = CTolvane::STATUS_LOCKED;
    f.run("@", {});
    f.run("wait", {{"time", "5"}});
    EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_LOCKED);
}

} // namespace
