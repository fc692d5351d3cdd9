// The play-mode switches and their tags: handler blocks and system
// variables on each change, skip and auto-mode permissions, the indicator,
// exec's forced switches, requests and window commands, and avoid muting.

#include "tests/core/tags/TagTestSupport.h"

#include "graphics/CLayer.h"
#include "graphics/CTolvaneLayer.h"
#include "shell/CGameWindow.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// Every mode handler bound through its tag; the event filter records which
// ran, and says "handled" so that nothing jumps.
struct ModeFixture : TagFixture {
    // The handlers are bound by running their tags, as a script would bind them. The record is
    // emptied last, so that fired() starts from the first mode change of the test.
    ModeFixture()
    {
        for (const char* kind : {"automodein", "automodeout", "commandskipin", "commandskipout", "controlskipin",
                                 "controlskipout"})
            run(std::string("seton") + kind, {{"label", "x"}});
        lua().eventVerdict = 1;
        lua().filteredEvents.clear();
    }
    // Swaps the record out, so each call returns just the events since the call before.
    std::vector<std::string> fired()
    {
        std::vector<std::string> out;
        out.swap(lua().filteredEvents);
        return out;
    }
};

TEST(ModeTags, SwitchesFireTheirHandlersAndSetTheirVariablesOnlyOnAChange)
{
    struct Case {
        const char* variable;
        const char* in;
        const char* out;
        // Hides the different signatures. Auto mode is forced through its second argument because
        // it is not permitted at the start; the two skips need no force.
        std::function<void(CTolvane&, bool)> change;
    } cases[] = {
        {"s.status.automode", "setonautomodein", "setonautomodeout",
         [](CTolvane& core, bool on) { core.setAutoMode(on, true); }},
        {"s.status.commandskip", "setoncommandskipin", "setoncommandskipout",
         [](CTolvane& core, bool on) { core.setCommandSkip(on, false); }},
        {"s.status.controlskip", "setoncontrolskipin", "setoncontrolskipout",
         [](CTolvane& core, bool on) { core.setControlSkip(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        ModeFixture f;
        // Erasing the variable first makes even a write of the same value visible: it has to be
        // absent still after a call that changes nothing. The four steps are off to off, off to
        // on, on to on and on to off, and only the second and fourth may fire or write.
        f.vars().erase(c.variable);
        c.change(*f.core, false);
        EXPECT_TRUE(f.fired().empty());
        EXPECT_EQ(f.vars().find(c.variable), nullptr);
        c.change(*f.core, true);
        EXPECT_EQ(f.fired(), std::vector<std::string>{c.in});
        EXPECT_EQ(f.vars().getInt(c.variable), 1);
        f.vars().erase(c.variable);
        c.change(*f.core, true);
        EXPECT_TRUE(f.fired().empty());
        EXPECT_EQ(f.vars().find(c.variable), nullptr);
        c.change(*f.core, false);
        EXPECT_EQ(f.fired(), std::vector<std::string>{c.out});
        EXPECT_EQ(f.vars().getInt(c.variable), 0);
    }
}

TEST(ModeTags, AutoModeNeedsPermissionUnlessForcedByExec)
{
    ModeFixture f;
    CTolvane& core = *f.core;
    // Refused without an event, which is why the list checked below holds just one "in" and one
    // "out", from the two exec calls.
    core.setAutoMode(true, false);
    EXPECT_FALSE(core.autoModeOn);
    EXPECT_TRUE(f.fired().empty());
    f.run("exec", {{"command", "automode"}});
    EXPECT_TRUE(core.autoModeOn);
    f.run("exec", {{"command", "automode"}, {"mode", "0"}});
    EXPECT_FALSE(core.autoModeOn);
    EXPECT_EQ(f.fired(), (std::vector<std::string>{"setonautomodein", "setonautomodeout"}));
    // "allow" absent allows; "0" forbids and ends a running auto mode.
    f.run("automode", {});
    EXPECT_TRUE(core.autoModeAllowed);
    core.setAutoMode(true, false);
    EXPECT_TRUE(core.autoModeOn);
    // Turned on by hand so that forbidding auto mode can be seen to end it.
    core.touch->setUseTouchHold(true);
    f.run("automode", {{"allow", "0"}});
    EXPECT_FALSE(core.autoModeOn);
    EXPECT_FALSE(core.autoModeAllowed);
    EXPECT_FALSE(core.touch->isUsingTouchHold());
}

TEST(ModeTags, ForbiddingSkipEndsARunningSkipWhileItWasStillAllowed)
{
    ModeFixture f;
    CTolvane& core = *f.core;
    core.setCommandSkip(true, false);
    core.setControlSkip(true);
    // Drops the two events of switching on, so the next check sees only those caused by the tag.
    f.fired();
    std::vector<bool> allowedWhenFired;
    // Notes the permission at the moment each handler runs. Both must read true, so the tag has to
    // end the skips first and clear skipAllowed afterwards.
    f.lua().onEvent = [&](const CScriptBlock&) { allowedWhenFired.push_back(core.skipAllowed); };
    f.run("skip", {{"allow", "0"}});
    EXPECT_EQ(f.fired(), (std::vector<std::string>{"setoncommandskipout", "setoncontrolskipout"}));
    EXPECT_EQ(allowedWhenFired, (std::vector<bool>{true, true}));
    EXPECT_FALSE(core.skipAllowed);
    // Refused now, but exec forces command skip, and toggles without "mode".
    core.setCommandSkip(true, false);
    core.setControlSkip(true);
    EXPECT_FALSE(core.commandSkipOn);
    EXPECT_FALSE(core.controlSkipOn);
    f.run("exec", {{"command", "skip"}});
    EXPECT_TRUE(core.commandSkipOn);
    f.run("exec", {{"command", "skip"}});
    EXPECT_FALSE(core.commandSkipOn);
    // Given twice because a toggle would end up off; with mode 1 the second call changes nothing.
    f.run("exec", {{"command", "skip"}, {"mode", "1"}});
    f.run("exec", {{"command", "skip"}, {"mode", "1"}});
    EXPECT_TRUE(core.commandSkipOn);
    // "unread" only when given.
    f.run("skip", {{"unread", "1"}});
    EXPECT_TRUE(core.skipAllowed);
    EXPECT_TRUE(core.skipUnread);
    f.run("skip", {});
    EXPECT_TRUE(core.skipUnread);
    f.run("skip", {{"unread", "0"}});
    EXPECT_FALSE(core.skipUnread);
}

TEST(ModeTags, SettingsTagsReadTheirFlagsAndLists)
{
    TagFixture f;
    CTolvane& core = *f.core;
    // The last channel name is two raw bytes, the second equal to an ASCII backslash, and has to
    // come through the split unaltered.
    f.run("automode", {{"stopbyclick", "0"}, {"stopbystop", "0"}, {"syncse", "voice,se1,\x95\x5c"}});
    EXPECT_FALSE(core.stopByClick);
    EXPECT_FALSE(core.stopByStop);
    EXPECT_EQ(core.syncSeChannels, (std::vector<std::string>{"voice", "se1", "\x95\x5c"}));
    // An empty flag reads as on, while the absent "stopbystop" keeps its 0 from the tag before.
    f.run("automode", {{"stopbyclick", ""}});
    EXPECT_TRUE(core.stopByClick);
    EXPECT_FALSE(core.stopByStop);

    f.run("alreadyread", {{"mode", "0"}});
    EXPECT_FALSE(core.alreadyReadOn);
    f.run("alreadyread", {});
    EXPECT_TRUE(core.alreadyReadOn);

    f.run("hide", {{"window", "message0,frame.name"}});
    EXPECT_TRUE(core.hideAllowed);
    EXPECT_EQ(core.hideWindowLayers, (std::set<std::string>{"message0", "frame.name"}));
    // Without "window" the earlier list stays, so two names remain though hiding is now forbidden.
    f.run("hide", {{"allow", "0"}});
    EXPECT_FALSE(core.hideAllowed);
    EXPECT_EQ(core.hideWindowLayers.size(), 2u);
}

TEST(ModeTags, TheAutoModeIndicatorFollowsTheSwitch)
{
    TagFixture f;
    CTolvane& core = *f.core;
    auto icon = std::make_shared<CTolvaneLayer>(nullptr, nullptr, std::make_shared<CLayer>(nullptr));
    icon->setVisible(false);
    // This call brings the "ui" parent into being, which the next line looks up; the icon then
    // takes the place of the plain layer at "ui.auto".
    core.stage->rootLayer->setChild("ui.auto", std::make_shared<CTolvaneLayer>(nullptr, nullptr));
    core.stage->rootLayer->findChild("ui")->setChild("auto", icon);
    f.run("automode", {{"layer", "ui.auto"}});
    core.setAutoMode(true, false);
    EXPECT_TRUE(icon->getVisible());
    core.setAutoMode(false, false);
    EXPECT_FALSE(icon->getVisible());
    // Without "layer" the path stays but is not shown on; off still hides.
    f.run("automode", {});
    EXPECT_EQ(core.autoModeIcons[""].layer, "ui.auto");
    core.setAutoMode(true, false);
    EXPECT_FALSE(icon->getVisible());
    // Shown by hand, since switching on left it hidden; otherwise the last check would pass
    // without any hiding.
    icon->setVisible(true);
    core.setAutoMode(false, false);
    EXPECT_FALSE(icon->getVisible());
}

TEST(ModeTags, SwitchingAutoModeOffKeepsATimedWaitsDeadline)
{
    TagFixture f;
    CTolvane& core = *f.core;
    core.setAutoMode(true, true);
    f.run("wait", {{"time", "500"}});
    uint32_t deadline = core.caret.deadline;
    core.setAutoMode(false, false);
    EXPECT_EQ(core.caret.deadline, deadline);
    // The deadline an auto-mode click wait armed goes.
    core.setStatus(CTolvane::STATUS_RUN);
    core.setAutoMode(true, true);
    // The status is back at run, so this planted deadline belongs to no timed wait and switching
    // off resets it to 0. During the timed wait above, the same call had to keep it.
    core.caret.deadline = 1234;
    core.setAutoMode(false, false);
    EXPECT_EQ(core.caret.deadline, 0u);
}

TEST(ModeTags, ExecRequestsWaitAFrameAndActAtTheNextClickWait)
{
    struct Case {
        const char* command;
        // A pointer to member, so one loop body can check either request flag through
        // core.*c.request.
        bool CTolvane::*request;
        STATUS entered;
    } cases[] = {
        {"hide", &CTolvane::hideRequested, CTolvane::STATUS_HIDE},
        {"backlog", &CTolvane::backlogRequested, CTolvane::STATUS_BACKLOG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CBinaryScenario main;
        main.block("exec", 1, {{"command", c.command}}).block("probe", 2, {{"at", "after"}}).block("@", 3);
        TagFixture f({{"main.iet", main.bytes()}});
        CTolvane& core = *f.core;
        // Neither is allowed: the request acts all the same.
        core.hideAllowed = false;
        core.backlogAllowed = false;
        core.backlog->pages.resize(1);
        CTagProbe probe;
        probe.install(core);
        CFrameDriver driver;
        // The first frame runs exec, which raises the request and sets a wait that is due at once,
        // so the probe has not run yet. The second frame goes past the probe and stops at the
        // click wait. The third takes the request there, clears it and changes the status.
        driver.frame(core, 16);
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_WAIT);
        EXPECT_EQ(core.caret.deadline, driver.clock.now());
        EXPECT_TRUE(core.*c.request);
        EXPECT_TRUE(probe.hits.empty());
        driver.frame(core, 16);
        EXPECT_EQ(probe.hits.size(), 1u);
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_CLICK_WAIT);
        driver.frame(core, 16);
        EXPECT_FALSE(core.*c.request);
        EXPECT_EQ(core.caret.status, c.entered);
    }
    // The request is raised even while locked; the status stays.
    TagFixture f;
    f.core->caret.status = CTolvane::STATUS_LOCKED;
    f.run("exec", {{"command", "rclick"}});
    EXPECT_TRUE(f.core->rclickRequested);
    EXPECT_EQ(f.core->caret.status, CTolvane::STATUS_LOCKED);
    EXPECT_NE(f.core->caret.deadline, 0u);
    // Unknown commands do nothing.
    f.run("exec", {{"command", "dance"}});
    f.run("exec", {});
    EXPECT_FALSE(f.core->hideRequested);
}

// A game window that counts its full-screen switches.
class CCountingWindow : public CGameWindow {
public:
    // Counts instead of switching, so no display is touched and a repeated or missing call shows
    // as a number.
    void setFullscreen() override { ++switches; }
    int switches = 0;
};

TEST(ModeTags, ExecSwitchesTheWindow)
{
    // Declared before the core, which is given its address, so the window is destroyed after it.
    CCountingWindow window;
    SettingsScope settings({{"ini.Boot", std::string("main.iet")}});
    auto services = std::make_shared<CRecordingServices>();
    services->files = {{"main.iet", "[wait time=1]"}};
    CTolvane core(&window, services);
    EXPECT_FALSE(core.initialize(false));
    CScriptBlock minimize = makeBlock("exec", {{"command", "minimize"}});
    // Without "mode" the same block toggles: the first call minimizes and the second restores.
    core.tagExec(minimize, false);
    EXPECT_TRUE(window.isMinimized());
    core.tagExec(minimize, false);
    EXPECT_FALSE(window.isMinimized());
    CScriptBlock fullscreen = makeBlock("exec", {{"command", "fullscreen"}});
    core.tagExec(fullscreen, false);
    EXPECT_EQ(window.switches, 1);
    // The software renderer keeps its window.
    core.stage->softwareRenderer = true;
    core.tagExec(fullscreen, false);
    EXPECT_EQ(window.switches, 1);
    // Queried by the var tag.
    window.minimize();
    CScriptBlock query = makeBlock("var", {{"system", "minimize"}, {"name", "m"}});
    core.tagVar(query, false);
    EXPECT_EQ(core.variables->getInt("m"), 1);
}

TEST(ModeTags, AvoidMutesBothSoundManagers)
{
    TagFixture f;
    CTolvane& core = *f.core;
    core.setAvoid(true);
    EXPECT_TRUE(core.bgm->isMuted());
    EXPECT_TRUE(core.se->isMuted());
    EXPECT_EQ(f.vars().getInt("s.status.avoid"), 1);
    // Erased so that a write would be noticed: muting again changes nothing and must leave the
    // variable absent.
    f.vars().erase("s.status.avoid");
    core.setAvoid(true);
    EXPECT_EQ(f.vars().find("s.status.avoid"), nullptr);
    core.setAvoid(false);
    EXPECT_FALSE(core.bgm->isMuted());
    EXPECT_FALSE(core.se->isMuted());
    EXPECT_EQ(f.vars().getInt("s.status.avoid"), 0);
    EXPECT_EQ(core.stage->avoidLayer, nullptr);
}

} // namespace
