// The macro-file list edits, and the slider tags through a recording
// slider: its property map, the variable it writes, a refused map leaving
// the screen as it was, and uidel.

#include "tests/core/tags/TagTestSupport.h"

#include "graphics/CUISlider.h"

#include <gtest/gtest.h>

#include <any>
#include <functional>

using namespace tagtest;

// The steps build on each other. Names are compared whole and with their case: "macro" is a
// different entry from "macro.iet", and "MACRO" removes nothing. Adding a name already listed
// keeps its place, while one removed and added again goes to the end.
TEST(MacroTags, AddAppendsNewNamesOnlyAndDelRemovesTheFirstMatch)
{
    struct Step {
        const char* tag;
        const char* file;
        std::vector<std::string> list;
    };
    const Step steps[] = {
        {"macroadd", "macro.iet", {"macro.iet"}},
        {"macroadd", "macro", {"macro.iet", "macro"}},
        {"macroadd", "ui.iet", {"macro.iet", "macro", "ui.iet"}},
        {"macroadd", "macro", {"macro.iet", "macro", "ui.iet"}},
        {"macrodel", "absent.iet", {"macro.iet", "macro", "ui.iet"}},
        {"macrodel", "macro.iet", {"macro", "ui.iet"}},
        {"macrodel", "MACRO", {"macro", "ui.iet"}},
        {"macroadd", "macro.iet", {"macro", "ui.iet", "macro.iet"}},
    };
    TagFixture f;
    // The list starts with macro.iet, which is why the first step changes nothing.
    ASSERT_EQ(f.core->macroFiles, (std::vector<std::string>{"macro.iet"}));
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.tag) + " " + step.file);
        f.run(step.tag, {{"file", step.file}});
        EXPECT_EQ(f.core->macroFiles, step.list);
    }
}

// Both files define greet, and the one listed later is called. Once that file is off the list, the
// earlier definition is found again.
TEST(MacroTags, ALaterFileWinsAndADeletedOneIsNoLongerSearched)
{
    TagFixture f({{"main.iet", "[wait time=1]"},
                  {"macro.iet", "*greet\n[probe who=base]\n[return]"},
                  {"mine.iet", "*greet\n[probe who=mine]\n[return]"}});
    CTagProbe probe;
    probe.install(*f.core);
    CFrameDriver driver;
    f.run("macroadd", {{"file", "mine.iet"}});
    f.run("greet", {});
    // A frame after each call lets the macro reach its probe before the list is changed.
    driver.frame(*f.core, 16);
    f.run("macrodel", {{"file", "mine.iet"}});
    f.run("greet", {});
    driver.frame(*f.core, 16);
    EXPECT_EQ(probe.values("who"), (std::vector<std::string>{"mine", "base"}));
}

namespace {

// Stands in for the widget by keeping the map it is given. The base class's setProperties is not
// called, so the named images aren't loaded, and a true result means that the map is refused.
class CRecordingSlider : public CUISlider {
public:
    using CUISlider::CUISlider;
    bool setProperties(const Properties& properties) override
    {
        given = properties;
        return refuse;
    }
    Properties given;
    bool refuse = false;
};

// Hands the core recording sliders and keeps every one it made, refused ones included, so the
// index in sliders counts the slider tags run so far. Despite its name, refuseNext stays in force
// until it is set back.
class CSliderServices : public CRecordingServices {
public:
    std::shared_ptr<CUISlider> createSlider(const std::shared_ptr<CStage>& stage) override
    {
        auto slider = std::make_shared<CRecordingSlider>(stage->renderer, stage->imageLoaders);
        // Has to be set before the slider is returned, because the tag hands over the map only
        // afterwards.
        slider->refuse = refuseNext;
        sliders.push_back(slider);
        return slider;
    }
    std::vector<std::shared_ptr<CRecordingSlider>> sliders;
    bool refuseNext = false;
};

// Members are built in the order of declaration and destroyed in reverse. The settings and the
// console capture are thus in place before the core starts, and the core goes first at the end,
// while its services still exist.
struct SliderFixture {
    SliderFixture()
        : settings({{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                    {"ini.DebugLevel", int32_t(1)}})
    {
        services->files = {{"main.iet", "[wait time=1]"}};
        core = std::make_unique<CTolvane>(nullptr, services);
        // A false result means that the start succeeded.
        EXPECT_FALSE(core->initialize(false));
    }
    void run(const std::string& name, Attributes attributes)
    {
        core->executeTag(false, makeBlock(name, attributes));
    }
    SettingsScope settings;
    ConsoleCapture console;
    std::shared_ptr<CSliderServices> services = std::make_shared<CSliderServices>();
    std::unique_ptr<CTolvane> core;
};

} // namespace

// std::any_cast demands the exact type, so the casts also fix what the widget may rely on: float
// for the position, int for sizes and values, and std::function<void(int)> for the callback.
// Leading space in a number is accepted, and text that is no number gives 0.
TEST(SliderTags, TheWidgetGetsItsMapAndWritesItsVariable)
{
    SliderFixture f;
    f.core->variables->setInt("g.volume", 40);
    f.run("slider", {{"id", "vol"}, {"x", " 12.5"}, {"y", "bad"}, {"width", "200"}, {"background_path", "bar.png"},
                     {"controller_path", "knob.png"}, {"var_min", "0"}, {"var_max", "100"}, {"var_name", "g.volume"}});
    ASSERT_EQ(f.services->sliders.size(), 1u);
    const CUISlider::Properties& map = f.services->sliders[0]->given;
    EXPECT_FLOAT_EQ(std::any_cast<float>(map.at("x")), 12.5f);
    EXPECT_FLOAT_EQ(std::any_cast<float>(map.at("y")), 0.0f);
    EXPECT_EQ(std::any_cast<int>(map.at("width")), 200);
    EXPECT_EQ(map.count("height"), 0u) << "sizes only when given";
    EXPECT_EQ(std::any_cast<std::string>(map.at("background_path")), "bar.png");
    EXPECT_EQ(std::any_cast<std::string>(map.at("controller_path")), "knob.png");
    EXPECT_EQ(std::any_cast<int>(map.at("var_min")), 0);
    EXPECT_EQ(std::any_cast<int>(map.at("var_max")), 100);
    // The start value is read from the variable named by var_name, set to 40 above.
    EXPECT_EQ(std::any_cast<int>(map.at("var_now")), 40);
    // Calling the callback stands for the user's drag; the variable changes at once.
    std::any_cast<std::function<void(int)>>(map.at("onslide"))(75);
    EXPECT_EQ(f.core->variables->getInt("g.volume"), 75);
    EXPECT_EQ(f.core->stage->uiWidgets.at("vol"), f.services->sliders[0]);
}

// Reading the start value of an unknown variable must give 0 without creating it. Only the
// callback does that.
TEST(SliderTags, ANewVariableStartsAtZeroAndIsMadeByTheFirstSlide)
{
    SliderFixture f;
    f.run("slider", {{"id", "s"}, {"var_name", "t.fresh"}});
    const CUISlider::Properties& map = f.services->sliders[0]->given;
    EXPECT_EQ(std::any_cast<int>(map.at("var_now")), 0);
    EXPECT_EQ(f.core->variables->find("t.fresh"), nullptr);
    std::any_cast<std::function<void(int)>>(map.at("onslide"))(3);
    EXPECT_EQ(f.core->variables->getInt("t.fresh"), 3);
}

// The refused slider is still created, as sliders[1], but never reaches the stage. The third tag
// therefore puts sliders[2] in place of the first.
TEST(SliderTags, ARefusedMapKeepsTheOldWidgetAndASecondSliderReplacesIt)
{
    SliderFixture f;
    f.run("slider", {{"id", "vol"}, {"var_name", "g.v"}});
    auto first = f.services->sliders[0];
    f.services->refuseNext = true;
    f.run("slider", {{"id", "vol"}, {"var_name", "g.v"}});
    EXPECT_EQ(f.core->stage->uiWidgets.at("vol"), first);
    EXPECT_NE(f.console.output.find("パラメータが不足しているか、間違っています。"), std::string::npos);
    f.services->refuseNext = false;
    f.run("slider", {{"id", "vol"}, {"var_name", "g.v"}});
    EXPECT_EQ(f.core->stage->uiWidgets.at("vol"), f.services->sliders[2]);
    // The two owners left are the local variable and the services' list; a third would mean that
    // the stage still holds the replaced widget.
    EXPECT_EQ(first.use_count(), 2) << "the stage let the old one go";

    // An id the stage doesn't know is ignored and leaves the other widgets in place.
    f.run("uidel", {{"id", "other"}});
    EXPECT_EQ(f.core->stage->uiWidgets.size(), 1u);
    f.run("uidel", {{"id", "vol"}});
    EXPECT_TRUE(f.core->stage->uiWidgets.empty());
}
