// The per-frame update: its steps in order, the mode keys that end a
// frame, deferred calls, the Lua frame handler, mouse auto-hide, and state
// replaced from inside a step while the update walks it.

#include "tests/core/CoreTestSupport.h"

#include "graphics/CTolvaneLayer.h"
#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"
#include "media/CVideo.h"
#include "media/ISoundPlayer.h"
#include "net/CServerSocket.h"
#include "platform/CManualClock.h"
#include "shell/CGameWindow.h"
#include "text/CMessageLayerFactory.h"

#include <gtest/gtest.h>

using namespace coretest;

namespace {

constexpr int KEY_ENTER = 13;

// What the fakes saw, in order.
std::vector<std::string> g_steps;

// Records the step and does nothing else; the real touch update is not called.
class COrderTouch : public CTolvaneTouch {
public:
    using CTolvaneTouch::CTolvaneTouch;
    void update() override { g_steps.push_back("touch"); }
};

// Unlike the touch and stage fakes, this one passes the call on, so the core still gets the key
// states that the real input works out.
class COrderInput : public CTolvaneInput {
public:
    using CTolvaneInput::CTolvaneInput;
    void update(uint32_t now) override
    {
        g_steps.push_back("input");
        CTolvaneInput::update(now);
    }
};

// Replaces the stage update completely, so nothing the stage would do in a frame can add to or
// disturb the recorded order.
class COrderStage : public CStage {
public:
    using CStage::CStage;
    void update() override { g_steps.push_back("stage"); }
};

// Notes not only that polling happened but also what had happened before it: an empty
// debugChannelBuffer means the line logged in the sound step has already been sent. It keeps a
// reference to the core, which therefore has to outlive any poll.
class COrderServer : public CServerSocket {
public:
    explicit COrderServer(CTolvane& core) : CServerSocket(nullptr, 0), m_core(core) {}
    void poll() override
    {
        // The lines of the sound step went out over the channel before.
        g_steps.push_back(m_core.debugChannelBuffer.empty() ? "server after the channel" : "server");
    }

private:
    CTolvane& m_core;
};

// A player that runs its action at its step.
class CStepPlayer : public ISoundPlayer {
public:
    // Takes over the action, which may do anything, including replacing the manager that is
    // walking its players at that moment. The remaining overrides are fixed answers that satisfy
    // the interface.
    explicit CStepPlayer(std::function<void()> action) : m_action(std::move(action)) {}
    bool open(std::shared_ptr<ISound>, int) override { return false; }
    void close() override {}
    void update() override { m_action(); }
    bool play(bool) override { return false; }
    void stop() override {}
    int getPlayState() const override { return 1; }
    uint32_t getStartTime() const override { return 0; }
    int getVolume() const override { return 1000; }
    int getPan() const override { return 0; }
    std::function<void()> getFinishCallback() const override { return nullptr; }
    void setVolume(int) override {}
    void setPan(int) override {}
    void setFinishCallback(std::function<void()>) override {}
    void clearFinishCallback() override {}

private:
    std::function<void()> m_action;
};

// Puts a player straight into the manager's table, without open or play, so that the next update
// steps it. The table owns the new object, and an entry already stored under the same handle is
// replaced.
void plant(CSoundManager& manager, int handle, std::function<void()> action)
{
    manager.getObjects()[handle] =
        std::make_unique<CSoundManager::CSoundObject>(&manager, std::make_shared<CStepPlayer>(std::move(action)));
}

// Hands the core the recording fakes through the factory calls it makes for its parts, so the core
// runs its normal update code and knows nothing of the test.
class COrderServices : public CRecordingServices {
public:
    std::shared_ptr<CTolvaneInput> createInput(WindowHandle window) override
    {
        return std::make_shared<COrderInput>(window);
    }
    std::shared_ptr<CTolvaneTouch> createTouch(CGameWindow* window) override
    {
        return std::make_shared<COrderTouch>(window);
    }
    std::shared_ptr<CStage> createStage(CGameWindow* window) override
    {
        // Built with a message layer factory and given a video object, because this override takes
        // the place of whatever stage the base class would make.
        auto stage = std::make_shared<COrderStage>(window, std::make_shared<CMessageLayerFactory>());
        stage->video = std::make_shared<CVideo>(window);
        return stage;
    }
    // Adds to the step list only and does not call the base class, so a test that reads
    // cursorChanges has to use the plain recording services.
    void setCursorVisible(bool visible) override { g_steps.push_back(visible ? "cursor shown" : "cursor hidden"); }
};

// Boots a core on a script of a probe tag followed by "@". The probe's default action records
// "runner", which shows whether a frame got as far as executing the script.
struct UpdateFixture {
    explicit UpdateFixture(std::shared_ptr<CRecordingServices> made = std::make_shared<CRecordingServices>(),
                           std::string main = CBinaryScenario().block("probe", 1).block("@", 2).bytes())
        : settings({{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                    {"ini.DebugLevel", int32_t(1)}}),
          services(std::move(made))
    {
        // The script has to be in place before the core starts, because initialize boots from this
        // file name.
        services->files["main.iet"] = std::move(main);
        core = std::make_unique<CTolvane>(nullptr, services);
        EXPECT_FALSE(core->initialize(false));
        // Installed after initialize, and the step list is cleared last, so steps recorded during
        // the boot do not count towards the first frame.
        probe.install(*core);
        probe.action = [](CScriptBlock&) { g_steps.push_back("runner"); };
        g_steps.clear();
    }
    ~UpdateFixture()
    {
        // The core is destroyed here, while the probe and the other members still exist. The list
        // is cleared afterwards because it is global and would carry steps recorded during
        // teardown into the next test.
        core.reset();
        g_steps.clear();
    }
    void frame(uint32_t ms = 16) { driver.frame(*core, ms); }
    void tap(int key) { driver.tap(*core, key); }
    CFakeLua& lua() { return *services->lua; }

    SettingsScope settings;
    CFrameDriver driver;
    // Refers to the clock inside the driver, so it must stay declared after it.
    CManualClock& clock = driver.clock;
    ConsoleCapture console;
    std::shared_ptr<CRecordingServices> services;
    std::unique_ptr<CTolvane> core;
    CTagProbe probe;
};

// Gives each step something visible to do in a single frame and then compares the whole list, so
// both a missing step and a swapped pair fail.
TEST(Update, StepsRunInTheirOrder)
{
    UpdateFixture f(std::make_shared<COrderServices>());
    CTolvane& core = *f.core;
    // A tween may call its setter more than once. The flag keeps only the first call, so "tweens"
    // appears a single time and stays out of the second frame.
    bool stepped = false;
    registerTween(new TTween<int>(
        [&](int) {
            if (!stepped)
                g_steps.push_back("tweens");
            stepped = true;
        },
        0, 1, 1000, 0));
    plant(*core.bgm, 1, [&] {
        g_steps.push_back("music");
        // Leaves a line for the debug channel during the sound step. COrderServer then tells
        // whether it was sent before the server was polled.
        core.log(1, "from the sound step");
    });
    plant(*core.se, 1, [] { g_steps.push_back("effects"); });
    core.debugMode = 2;
    core.openDebugChannel();
    core.debugServer = std::make_shared<COrderServer>(core);
    core.deferredCalls.push_back([] { g_steps.push_back("deferred"); });
    core.luaOnEnterFrame = "onFrame";
    f.lua().onCall = [](const std::string& name) { g_steps.push_back("lua " + name); };
    static_cast<CFakeSoundManager&>(*core.se).onMasterVolume = [](int) { g_steps.push_back("volumes"); };
    core.variables->setInt("s.sevol", 500);
    core.mouseAutoHideDelay = 100;
    // The last move lies 200 ms back, beyond the delay of 100, so the cursor is due to be hidden
    // in this very frame.
    core.lastMouseMove = f.clock.now() - 200;
    f.frame();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"tweens", "touch", "input", "stage", "music", "effects",
                                                  "server after the channel", "deferred", "lua onFrame", "volumes",
                                                  "cursor hidden", "runner"}));

    // While the dialog is open the input is left alone.
    g_steps.clear();
    // The tween flag is already set and the deferred call has been used up, so those two could not
    // show again in any case. The missing touch and input steps are what the dialog itself causes.
    core.caret.setStatus(CTolvane::STATUS_DIALOG);
    f.frame();
    EXPECT_EQ(g_steps, (std::vector<std::string>{"stage", "music", "effects", "server after the channel",
                                                  "lua onFrame"}));
}

// Each row sets up a state, taps a key and checks two things: whether the mode changed and whether
// the probe tag ran. A key that switches a mode uses up the frame; one that changes nothing lets
// the script go on.
TEST(Update, AModeKeyThatSwitchesAModeEndsTheFrameBeforeTheRunner)
{
    struct Case {
        const char* what;
        std::function<void(CTolvane&)> setUp;
        int key;
        // For the rows where nothing should happen, this checks that the mode stayed as it was, so
        // it is expected to be true in every row.
        std::function<bool(CTolvane&)> switched;
        bool runs;
    } cases[] = {
        {"auto mode off", [](CTolvane& c) { c.setAutoMode(true, true); }, KEY_ENTER,
         [](CTolvane& c) { return !c.autoModeOn; }, false},
        {"auto mode stays without its role",
         [](CTolvane& c) {
             c.setAutoMode(true, true);
             c.stopByClick = false;
         },
         KEY_ENTER, [](CTolvane& c) { return c.autoModeOn; }, true},
        {"command skip off",
         [](CTolvane& c) {
             c.setCommandSkip(true, false);
             c.skipUnread = true;
         },
         KEY_ENTER, [](CTolvane& c) { return !c.commandSkipOn; }, false},
        {"avoid on",
         [](CTolvane& c) {
             c.avoidFile = "avoid.png";
             // Binds key 86 to role 15. The last row makes the same binding without an image file
             // and so shows that the binding alone does not switch the mode.
             c.keyConfig->assignKeys(15, {86});
         },
         86, [](CTolvane& c) { return c.avoidOn && c.se->isMuted() && c.variables->getInt("s.status.avoid") == 1; },
         false},
        {"avoid needs its image", [](CTolvane& c) { c.keyConfig->assignKeys(15, {86}); }, 86,
         [](CTolvane& c) { return !c.avoidOn; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateFixture f;
        c.setUp(*f.core);
        // The tap comes before the frame because the update reads the key while that frame runs.
        f.tap(c.key);
        f.frame();
        EXPECT_TRUE(c.switched(*f.core));
        EXPECT_EQ(f.probe.hits.size(), c.runs ? 1u : 0u);
    }
    // Control skip follows its key while it is held and the frame goes on.
    UpdateFixture f;
    f.core->input->setKeyState(17, true);
    f.frame();
    EXPECT_TRUE(f.core->controlSkipOn);
    EXPECT_EQ(f.probe.hits.size(), 1u);
    f.core->input->setKeyState(17, false);
    f.frame();
    EXPECT_FALSE(f.core->controlSkipOn);
}

// The first call adds a second one while the deferred list is being worked through. Two frames
// give 1 + 10 = 11; the first call running twice would give at least 12, the second running twice
// 21.
TEST(Update, DeferredCallsRunOnceAndAFailingFrameHandlerIsForgotten)
{
    UpdateFixture f;
    CTolvane& core = *f.core;
    int runs = 0;
    core.deferredCalls.push_back([&] {
        ++runs;
        core.deferredCalls.push_back([&] { runs += 10; });
    });
    core.luaOnEnterFrame = "onFrame";
    f.lua().failingFunctions = {"onFrame"};
    f.frame();
    f.frame();
    EXPECT_EQ(runs, 11);
    EXPECT_TRUE(core.deferredCalls.empty());
    // Two frames but one call: the failure in the first frame cleared the handler's name, so the
    // second had nothing to call.
    EXPECT_EQ(f.lua().calls, std::vector<std::string>{"onFrame"});
    EXPECT_TRUE(core.luaOnEnterFrame.empty());
    EXPECT_EQ(f.console.output, "[Lua] onEnterFrame onFrame: boom in onFrame\n");
}

TEST(Update, TheMouseHidesOnceAfterItsDelay)
{
    UpdateFixture f;
    CTolvane& core = *f.core;
    // Drops the cursor changes made while booting, so that the list compared below holds only
    // those of this test.
    f.services->cursorChanges.clear();
    core.mouseAutoHideDelay = 100;
    core.lastMouseMove = f.clock.now();
    // After 99 ms the cursor stays, and the next millisecond reaches the delay of 100 exactly and
    // hides it. The 500 ms that follow add no second change, because lastMouseMove has gone to 0.
    f.frame(99);
    EXPECT_TRUE(f.services->cursorChanges.empty());
    f.frame(1);
    f.frame(500);
    EXPECT_EQ(f.services->cursorChanges, std::vector<bool>{false});
    EXPECT_EQ(core.lastMouseMove, 0u);
}

// Lua can run any tag from inside a step, "reset" included, which replaces
// what the step walks: sound managers, handler blocks, bound keys, the
// deferred list and the scenario cache.
TEST(Update, StateReplacedFromInsideAStepLeavesNothingDangling)
{
    UpdateFixture f;
    CTolvane& core = *f.core;
    int laterSteps = 0;
    bool reset = false;
    // Whichever player steps first resets, which replaces its manager.
    auto step = [&] {
        if (reset) {
            ++laterSteps;
            return;
        }
        reset = true;
        core.initialize(true);
    };
    // Both players share the step, so the test does not depend on which handle is visited first.
    // One resets the core and the other counts itself, still being stepped by the manager that was
    // just replaced.
    plant(*core.bgm, 1, step);
    plant(*core.bgm, 2, step);
    // Only the core holds its managers.
    f.services->managers.clear();
    // A reset discards the deferred calls that have not run yet.
    core.deferredCalls.push_back([&] { core.initialize(true); });
    core.deferredCalls.push_back([&] { laterSteps += 10; });
    f.frame();
    // The 1 comes from the second player. A result of 11 would mean that a deferred call discarded
    // by the reset had run all the same.
    EXPECT_EQ(laterSteps, 1);
    // After the reset the frame carries on with the booted script and gets as far as its "@",
    // which waits for a click.
    EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);

    // Bound keys whose event filter unbinds every key, resets and swallows
    // the handler, so that the walk goes on to the next key.
    core.pushKeyHandlers[KEY_ENTER] = CScriptBlock("setonpush", "label", "", 0);
    core.pushKeyHandlers[KEY_ENTER + 1] = CScriptBlock("setonpush");
    core.pushKeyHandlers[KEY_ENTER + 2] = CScriptBlock("setonpush");
    f.lua().onEvent = [&](const CScriptBlock&) { core.initialize(true); };
    // With this verdict the filter swallows the event, so no handler is carried out and the walk
    // moves on to further keys whose table the reset has just emptied.
    f.lua().eventVerdict = 2;
    f.tap(KEY_ENTER);
    f.frame();
    EXPECT_TRUE(core.pushKeyHandlers.empty());
    // The verdict goes back to letting events through, but onEvent stays set. The hide handler
    // below is therefore carried out, and its filter call resets the core in the middle of it.
    f.lua().eventVerdict = 0;

    // The mode's in handler, emptied by a reset while it runs.
    core.hideInHandler = CScriptBlock("setonhidein", "label", "", 0);
    core.hideInHandler.setAttribute("handler", "probe");
    core.setStatus(CTolvane::STATUS_HIDE);
    ASSERT_EQ(core.caret.reservedTags.size(), 1u);
    // The reset has emptied hideInHandler by now, yet the reserved tag still carries the attribute
    // set above. The handler being run must therefore not depend on the member staying unchanged.
    EXPECT_EQ(core.caret.reservedTags[0].getAttribute("handler"), "probe");
}

// Tag "a" reloads the scenario it is being executed from. The runner has to carry on with "b" in
// the same frame: starting again would record "a" twice, and losing its place would drop "b".
TEST(Update, AReloadFromInsideATagLeavesTheRunnerAtItsIndex)
{
    UpdateFixture f(std::make_shared<CRecordingServices>(),
                    CBinaryScenario().block("probe", 1, {{"at", "a"}}).block("probe", 2, {{"at", "b"}}).bytes());
    f.probe.action = [&](CScriptBlock& block) {
        if (block.getAttribute("at") == "a")
            f.core->reloadScenarios();
    };
    f.frame();
    EXPECT_EQ(f.probe.values("at"), (std::vector<std::string>{"a", "b"}));
}

} // namespace
