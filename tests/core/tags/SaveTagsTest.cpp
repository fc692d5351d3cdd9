// The save and reset tags: the autosave mode and what a click wait writes,
// the saves a "save" asks for, a failed "load" going on, the network
// exchange's error and password, and what "reset" keeps.

#include "tests/core/tags/TagTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tagtest;

namespace {

// The exchange answers with a set text and records what it was given.
class CExchangeSaveData : public CRecordingSaveData {
public:
    using CRecordingSaveData::CRecordingSaveData;
    // Notes its arguments and hands out the next scripted answer. Answers are used in order, one a
    // call; once they run out, each further call gets an empty text.
    std::string syncNetworkSave(const std::string& file, const std::string& server, const std::string& appname,
                                const std::string& id, const std::string& pass) override
    {
        // The order here is file, server, appname, id, pass. The test compares a whole entry at
        // once, so a changed order breaks that comparison.
        exchanges.push_back({file, server, appname, id, pass});
        // The answer is copied before the erase, which would destroy a text that was only referred
        // to.
        std::string answer = answers.empty() ? std::string() : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return answer;
    }
    std::vector<std::vector<std::string>> exchanges;
    std::vector<std::string> answers;
};

class CExchangeServices : public CRecordingServices {
public:
    // Brings the scripted save data into the core through its services. The exchange test casts
    // the core's save data to this class, and that cast throws if the core was given another one.
    std::shared_ptr<CSaveData> createSaveData(CTolvane* core) override
    {
        return record("saveData", std::make_shared<CExchangeSaveData>(core));
    }
};

} // namespace

// A click wait makes exactly one save call in every mode; the mode decides only the file name it
// carries. For example, "1" then "3" leaves mode 1 and an empty name, while "1" then "2" names
// autosave.dat.
TEST(SaveTags, AutosaveModesDecideWhatAClickWaitWrites)
{
    struct Case {
        std::optional<std::string> allow;
        int32_t expected;
        // The file name of the expected save call. An empty text still means that a call is made,
        // one without a name.
        const char* written;
    };
    // Each case starts from mode 1; unknown values keep it.
    const Case cases[] = {
        {"0", 0, ""}, {"1", 1, ""}, {"2", 2, "autosave.dat"}, {"3", 1, ""}, {std::nullopt, 1, ""}, {"", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allow.value_or("(absent)"));
        TagFixture f;
        f.run("autosave", {{"allow", "1"}});
        // A missing attribute and an empty one are separate inputs to the tag, so the absent case
        // runs with no attribute at all.
        if (c.allow)
            f.run("autosave", {{"allow", *c.allow}});
        else
            f.run("autosave", {});
        EXPECT_EQ(f.core->autosaveMode, c.expected);
        // Counted just before the wait, so that saves made earlier by the boot or the tags do not
        // matter.
        size_t before = f.saves().size();
        f.core->setStatus(STATUS_CLICK_WAIT);
        auto saves = f.saves();
        ASSERT_EQ(saves.size(), before + 1);
        EXPECT_EQ(saves.back().file, c.written);
        EXPECT_FALSE(saves.back().first);
        EXPECT_FALSE(saves.back().second);
    }
}

// Without a file the tag still makes its call, with an empty name, and both flags stay set.
TEST(SaveTags, SaveAlwaysWritesTheGlobalSaves)
{
    TagFixture f;
    f.run("save", {{"file", "save003.dat"}});
    f.run("save", {});
    auto saves = f.saves();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].file, "save003.dat");
    EXPECT_EQ(saves[1].file, "");
    for (const auto& call : saves) {
        EXPECT_TRUE(call.first) << "with the backlog";
        EXPECT_TRUE(call.second) << "with the global saves";
    }
}

// The probe stands right after the load in the scenario, so its single hit within one frame of 16
// ms shows that the failure neither stops nor delays the run.
TEST(SaveTags, AFailedLoadGoesOnWithTheNextTagAndRunsNoTransition)
{
    TagFixture f(std::map<std::string, std::string>{{"main.iet", "[load file=\"missing.dat\" type=\"fade\"][probe]"}});
    CTagProbe probe;
    probe.install(*f.core);
    // Empties the captured output, so that the last check sees only what the frame printed.
    f.takeOutput();
    CFrameDriver driver;
    driver.frame(*f.core, 16);
    ASSERT_EQ(probe.hits.size(), 1u);
    std::vector<CRecordingSaveData::CCall> loads;
    for (const auto& call : saveCalls(*f.core)) {
        // The boot reads the global saves too.
        if (call.kind == CRecordingSaveData::CCall::LOAD && call.file == "missing.dat")
            loads.push_back(call);
    }
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].file, "missing.dat");
    EXPECT_TRUE(loads[0].first) << "the globals are saved first";
    // Neither the load nor a transition has anything to say.
    EXPECT_EQ(f.takeOutput(), "");
}

// The first exchange answers with an error, the second with an empty text. The empty answer leaves
// s.result as it was, so the error of the first is still readable after both.
TEST(SaveTags, AFailingExchangeKeepsItsFirstErrorAndNeverLogsThePassword)
{
    // The settings must be in place before the core is made and booted. The debug level is 3
    // because the trace that could show the password is written at that level.
    SettingsScope settings({{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                            {"ini.DebugLevel", int32_t(3)}});
    auto services = std::make_shared<CExchangeServices>();
    services->files = {{"main.iet", "[wait time=1]"}};
    CharsetScope charset(CHARSET_UTF8);
    ConsoleCapture console;
    CTolvane core(nullptr, services);
    ASSERT_FALSE(core.initialize(false));
    core.charsetIsUtf8 = CHARSET_UTF8;
    auto& data = dynamic_cast<CExchangeSaveData&>(*core.saveData);
    data.answers = {"サーバへの接続に失敗しました", ""};
    auto unison = [&] {
        core.executeTag(false, makeBlock("unison", {{"file", "save001.dat"},
                                                    {"server", "http://127.0.0.1:1/"},
                                                    {"appname", "game"},
                                                    {"id", "player"},
                                                    {"pass", "hunter2-secret"}}));
    };
    unison();
    EXPECT_EQ(core.variables->getString("s.result"), "サーバへの接続に失敗しました");
    EXPECT_NE(console.output.find("サーバへの接続に失敗しました"), std::string::npos);
    unison();
    EXPECT_EQ(core.variables->getString("s.result"), "サーバへの接続に失敗しました");
    // Both exchanges got through, and the password reached them in clear; only the console output
    // is without it.
    ASSERT_EQ(data.exchanges.size(), 2u);
    EXPECT_EQ(data.exchanges[0], (std::vector<std::string>{"save001.dat", "http://127.0.0.1:1/", "game", "player",
                                                           "hunter2-secret"}));
    // The trace (level 3) and the error line show the tag, never the password.
    EXPECT_NE(console.output.find("[unison"), std::string::npos);
    EXPECT_EQ(console.output.find("hunter2-secret"), std::string::npos);
}

// Every kind of state is first moved away from its value after boot, so that each check can tell a
// reset from a tag that did nothing.
TEST(SaveTags, ResetKeepsGlobalAndSystemVariablesAndDropsTheRest)
{
    TagFixture f(std::map<std::string, std::string>{{"main.iet", "[wait time=1]"}, {"other.iet", "[wait time=1]"}});
    f.vars().setInt("g.cleared", 3);
    f.vars().setString("s.name", "kept");
    f.vars().setInt("t.frame", 7);
    f.vars().setInt("score", 9);
    f.run("macroadd", {{"file", "extra.iet"}});
    f.run("autosave", {{"allow", "2"}});
    // The jump returns false on success. It moves the caret to other.iet, without which the caret
    // check at the end would prove nothing.
    ASSERT_FALSE(f.core->jump(CScenarioFile("other.iet"), CScenarioLabel("")));
    size_t before = f.saves().size();
    f.run("reset", {});
    auto saves = f.saves();
    // Further saves may follow, so only the first one after the tag is checked: no file name, no
    // backlog, but the global saves.
    ASSERT_GT(saves.size(), before);
    EXPECT_EQ(saves[before].file, "");
    EXPECT_FALSE(saves[before].first);
    EXPECT_TRUE(saves[before].second);
    EXPECT_EQ(f.vars().getInt("g.cleared"), 3);
    EXPECT_EQ(f.vars().getString("s.name"), "kept");
    // A null from find means that the variable is gone, which a getInt giving 0 could not show.
    EXPECT_EQ(f.vars().find("t.frame"), nullptr);
    EXPECT_EQ(f.vars().find("score"), nullptr);
    EXPECT_EQ(f.core->macroFiles, (std::vector<std::string>{"macro.iet"}));
    // The mode goes back to 0, not to the 2 set above.
    EXPECT_EQ(f.core->autosaveMode, 0);
    // The boot scenario runs again from its start.
    EXPECT_EQ(f.core->caret.file, "main.iet");
    EXPECT_EQ(f.core->caret.index, 0);
}
