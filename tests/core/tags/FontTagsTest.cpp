// The font stack tags and the per-character effect lists: what each tag
// leaves on the current message layer, its stack and its page record.

#include "tests/core/tags/TextTagSupport.h"

#include "text/CBackLog.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

struct Step {
    const char* tag;
    AttributeList attributes;
};

// The state expected after the last step. Size and color are read from the layer, overflow from
// the top entry of the stack. The depth includes the entry the layer starts with, so two pushes
// and one pop give 2.
struct StackCase {
    const char* name;
    std::vector<Step> steps;
    int32_t size;
    int32_t color;
    int32_t overflow;
    size_t depth;
    // The tags recorded on the page, in order. A refused "/font" is left out, and so is
    // "fontdefault".
    std::vector<std::string> page;
    // Lines of the debug log at level 3.
    int errors;
};

// Each case starts from a stack with a single entry of size 24 and color FFFFFF. That last entry
// cannot be popped: "/font" then changes nothing and writes a log line instead.
TEST(FontTags, StackCases)
{
    // In the first case the sizes run 24, 32, 32 and the pop drops only the red entry, leaving 32
    // in white. With stack "0" the entry of size 16 takes the place of the 32, so one pop leads
    // straight back to 24. In the fontinit case the pushed 32 is thrown away and one entry with
    // the new default remains.
    const StackCase cases[] = {
        {"push, push, pop",
         {{"font", {{"size", "32"}}}, {"font", {{"color", "ff0000"}}}, {"/font", {}}},
         32, 0xFFFFFF, 0, 2, {"font", "font", "/font"}, 0},
        {"stack 0 changes the only entry",
         {{"font", {{"size", "32"}, {"stack", "0"}}}, {"/font", {}}},
         32, 0xFFFFFF, 0, 1, {"font"}, 1},
        {"stack other than exactly 0 pushes",
         {{"font", {{"size", "32"}, {"stack", "00"}}}, {"/font", {}}},
         24, 0xFFFFFF, 0, 1, {"font", "/font"}, 0},
        {"stack 0 on a pushed entry replaces it",
         {{"font", {{"size", "32"}}}, {"font", {{"size", "16"}, {"stack", "0"}}}, {"/font", {}}},
         24, 0xFFFFFF, 0, 1, {"font", "font", "/font"}, 0},
        {"overflow is kept and popped",
         {{"font", {{"overflow", "1"}}}, {"font", {{"size", "30"}}}},
         30, 0xFFFFFF, 1, 3, {"font", "font"}, 0},
        {"overflow returns with the pop",
         {{"font", {{"overflow", "1"}}}, {"/font", {}}},
         24, 0xFFFFFF, 0, 1, {"font", "/font"}, 0},
        {"fontdefault alone changes nothing here",
         {{"fontdefault", {{"size", "40"}}}, {"font", {{"color", "00ff00"}}}},
         24, 0x00FF00, 0, 2, {"font"}, 0},
        {"fontinit takes the default font",
         {{"font", {{"size", "32"}}}, {"fontdefault", {{"size", "40"}, {"overflow", "1"}}}, {"fontinit", {}}},
         40, 0xFFFFFF, 1, 1, {"font", "fontinit"}, 0},
        {"a lone pop is refused",
         {{"/font", {}}},
         24, 0xFFFFFF, 0, 1, {}, 1},
    };
    for (const StackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        // The message of a refused pop is a trace line, so without the full log level the cases
        // that expect 1 would count 0.
        f.traceAll();
        for (const Step& step : c.steps)
            f.tag(step.tag, step.attributes);
        EXPECT_EQ(f.layer().getProperty().size, c.size);
        EXPECT_EQ(f.layer().getProperty().color, c.color);
        // The stacks are kept by message layer id, and the empty id is the default layer.
        const CTolvane::FontStack& fonts = f.core->fontStacks[""];
        ASSERT_EQ(fonts.size(), c.depth);
        EXPECT_EQ(fonts.back().overflow, c.overflow);
        // The stack and the layer hold the style separately, so both are checked against the same
        // number to catch a tag that updates just one of them.
        EXPECT_EQ(fonts.back().size, c.size) << "the entry in force is the layer's style";
        EXPECT_EQ(f.page(""), c.page);
        std::string out = f.takeOutput();
        int errors = 0;
        // Counts how often the message occurs instead of comparing the whole text, since at this
        // level the dispatcher writes trace lines of its own. Each search starts one byte past the
        // last find, which keeps the loop moving.
        for (size_t at = 0; (at = out.find("対になるfontタグが見つかりません。", at)) != std::string::npos; ++at)
            ++errors;
        EXPECT_EQ(errors, c.errors) << out;
    }
}

// Stack "0" normally changes the top entry, but here there is none to change. The tag must then
// create one, with the color it was given, the rest of the style from the layer and an overflow of
// 0.
TEST(FontTags, AnEmptyStackTakesOverflow0AndIsPushedOnto)
{
    TextFixture f;
    f.core->fontStacks[""].clear();
    // 18 differs from the usual 24, so finding it in the new entry shows that the value came from
    // the layer and not from the default font.
    f.layer().getProperty().size = 18;
    f.tag("font", {{"color", "0000ff"}, {"stack", "0"}});
    const CTolvane::FontStack& fonts = f.core->fontStacks[""];
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts.back().overflow, 0);
    EXPECT_EQ(fonts.back().size, 18) << "the new state starts from the layer's style";
    EXPECT_EQ(fonts.back().color, 0x0000FF);
}

// The new default reaches neither the stack nor the style of the layer that is current when it is
// set; both stay at 24. The layer "later" becomes current only afterwards and so starts with 44.
TEST(FontTags, FontdefaultShowsOnALayerMadeCurrentLater)
{
    TextFixture f;
    f.tag("fontdefault", {{"size", "44"}});
    EXPECT_EQ(f.core->fontStacks[""].size(), 1u);
    EXPECT_EQ(f.core->fontStacks[""].back().size, 24);
    f.tag("chgmsg", {{"id", "later"}});
    EXPECT_EQ(f.layer().getProperty().size, 44);
}

// Runs the tags as a replay first, when the page must stay empty, and then some of them normally
// on the same fixture.
TEST(FontTags, ReplayRecordsNothing)
{
    TextFixture f;
    for (const char* tag : {"fontinit", "font", "font", "/font", "scein", "sceout", "fontdefault", "scetween"})
        f.tag(tag, {}, true);
    EXPECT_TRUE(f.page("").empty());
    // The first entry stays after fontinit, two font tags raise the depth to 3, and "/font" brings
    // it down to 2.
    EXPECT_EQ(f.core->fontStacks[""].size(), 2u) << "the tags still act";
    // Run normally, scein and sceout are recorded, while fontdefault and scetween leave no record
    // even outside a replay.
    for (const char* tag : {"scein", "sceout", "fontdefault", "scetween"})
        f.tag(tag, {{"mode", "init"}, {"type", "in"}});
    EXPECT_EQ(f.page(""), (std::vector<std::string>{"scein", "sceout"}));
}

// Before the save the stack grows from the first entry to 32 and then to a red one with overflow
// 1, which "/font" drops again. Stack "0" turns the 32 into 20, and the last tag pushes a copy of
// it with overflow 1. The load has to arrive at the same three entries by running these five tags
// again.
TEST(FontTags, ALoadRebuildsTheStackFromThePageStartAndThePagesFontTags)
{
    TextFixture f;
    f.tag("chgmsg", {{"id", "a"}});
    f.tag("font", {{"size", "32"}});
    f.tag("font", {{"color", "ff0000"}, {"overflow", "1"}});
    f.tag("/font");
    f.tag("font", {{"size", "20"}, {"stack", "0"}});
    f.tag("font", {{"overflow", "1"}});
    f.saveAndLoad();
    ASSERT_EQ(f.core->currentMessageLayer, "a");
    const CTolvane::FontStack& fonts = f.core->fontStacks["a"];
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_EQ(fonts[1].size, 20);
    EXPECT_EQ(fonts[1].overflow, 0);
    EXPECT_EQ(fonts[2].overflow, 1);
    // The last push changed only the overflow, so the layer shows the 20 and the white it
    // inherited from the entry below. The red of the popped entry must not come back.
    EXPECT_EQ(f.layer().getProperty().size, 20);
    EXPECT_EQ(f.layer().getProperty().color, 0xFFFFFF);
    // Still five tags after the load; had the replay recorded them as well, the list would hold
    // each one twice.
    EXPECT_EQ(f.page("a"), (std::vector<std::string>{"font", "font", "/font", "font", "font"}))
        << "replayed, not recorded again";
}

// The default layer's first page has had no "rp": its page start is the
// stack it was given at start-up, so a load keeps its fonts and their pairs.
TEST(FontTags, ALoadBeforeTheFirstPageTurnKeepsTheDefaultLayersFonts)
{
    TextFixture f;
    f.tag("font", {{"size", "32"}});
    f.saveAndLoad();
    ASSERT_EQ(f.core->currentMessageLayer, "");
    const CTolvane::FontStack& fonts = f.core->fontStacks[""];
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[1].size, 32);
    EXPECT_EQ(f.layer().getProperty().size, 32);
    // This pop succeeds only because the load restored both entries. With one entry it would be
    // refused and the size would stay 32.
    f.tag("/font");
    EXPECT_EQ(f.core->fontStacks[""].size(), 1u) << "the pair closes after the load";
    EXPECT_EQ(f.layer().getProperty().size, f.core->defaultFont.size);
}

// Both the page record and the font stack follow chgmsg: the push raises the depth of "a" to 2,
// while the default layer keeps its single entry and an empty page.
TEST(FontTags, RecordsGoToTheCurrentMessageLayer)
{
    TextFixture f;
    f.tag("chgmsg", {{"id", "a"}});
    f.tag("font", {{"size", "20"}});
    EXPECT_EQ(f.page("a"), std::vector<std::string>{"font"});
    EXPECT_TRUE(f.page("").empty());
    EXPECT_EQ(f.core->fontStacks["a"].size(), 2u);
    EXPECT_EQ(f.core->fontStacks[""].size(), 1u);
}

TEST(FontTags, SceinAndSceoutPlayTheirSetsOnAllTheText)
{
    TextFixture f;
    CTextLayer::CTweenInfo fade;
    // Number 2 is alpha. The length of 300 makes sure that the effect is still unfinished when it
    // is asked about right after its start.
    fade.param = 2;
    fade.time = 300;
    f.core->textTweensShow[""] = {fade};
    f.layer().addText("abc", nullptr);
    // The characters were shown already: "scein" starts again from the first.
    f.layer().playTextTween({}, true);
    ASSERT_TRUE(f.layer().isTextTweenFinished());
    f.tag("scein");
    EXPECT_FALSE(f.layer().isTextTweenFinished());
    // The hide set is empty: the running effect is finished and none starts.
    f.tag("sceout");
    EXPECT_TRUE(f.layer().isTextTweenFinished());
    // With a hide set in place the same tag starts an effect, which shows that sceout takes the
    // hide set and not the show set filled above.
    f.core->textTweensHide[""] = {fade};
    f.tag("sceout");
    EXPECT_FALSE(f.layer().isTextTweenFinished());
    EXPECT_EQ(f.page(""), (std::vector<std::string>{"scein", "sceout", "sceout"}));
}

// ---- scetween

struct TweenCase {
    const char* name;
    AttributeList attributes;
    // The numbers 0 to 5 are left, top, alpha, xscale, yscale and rotate; 6 stands for a missing
    // or unknown name. A name with "entire" in front shares the number of the plain one and
    // differs only in the flag below.
    int32_t param;
    bool entire;
    // 31 is the result for an ease that is missing, unknown or written in another case.
    int32_t ease;
    // Alpha is divided by 255 and the scales by 100, while positions and angles are kept as given.
    // So 51 for entirealpha becomes 0.2 and -150 for yscale becomes -1.5.
    float diff;
    // "time" wins when "msec" is given too, so 100 and 500 yield 100. With neither the value is 0.
    int32_t time;
    int32_t delay;
    // Any value but exactly "0" switches this on, even an empty one or "00". Leaving the attribute
    // out keeps it off.
    bool randomdelay;
};

TEST(ScetweenTag, AddBuildsTheRecordFromItsAttributes)
{
    // Names match in exact case: "Alpha" is unknown, so it gets 6 and its diff of 255 is not
    // divided. Numbers are read up to the first character that does not fit, so "3.5px" is 3.5 and
    // "12ms" is 12.
    const TweenCase cases[] = {
        {"alpha from the example",
         {{"param", "alpha"}, {"diff", "-255"}, {"time", "300"}, {"delay", "30"}}, 2, false, 31, -1.0f, 300, 30, false},
        {"time over msec", {{"param", "left"}, {"diff", "12.5"}, {"time", "100"}, {"msec", "500"}}, 0, false, 31, 12.5f,
         100, 0, false},
        {"msec alone", {{"param", "top"}, {"msec", "500"}}, 1, false, 31, 0.0f, 500, 0, false},
        {"neither", {{"param", "rotate"}, {"diff", "90"}}, 5, false, 31, 90.0f, 0, 0, false},
        {"xscale by 100", {{"param", "xscale"}, {"diff", "50"}}, 3, false, 31, 0.5f, 0, 0, false},
        {"yscale by 100", {{"param", "yscale"}, {"diff", "-150"}}, 4, false, 31, -1.5f, 0, 0, false},
        {"entirealpha by 255", {{"param", "entirealpha"}, {"diff", "51"}}, 2, true, 31, 0.2f, 0, 0, false},
        {"entirexscale by 100", {{"param", "entirexscale"}, {"diff", "25"}}, 3, true, 31, 0.25f, 0, 0, false},
        {"entireyscale by 100", {{"param", "entireyscale"}, {"diff", "25"}}, 4, true, 31, 0.25f, 0, 0, false},
        {"entireleft", {{"param", "entireleft"}, {"diff", "255"}}, 0, true, 31, 255.0f, 0, 0, false},
        {"entiretop", {{"param", "entiretop"}}, 1, true, 31, 0.0f, 0, 0, false},
        {"entirerotate", {{"param", "entirerotate"}, {"diff", "100"}}, 5, true, 31, 100.0f, 0, 0, false},
        {"unknown param", {{"param", "Alpha"}, {"diff", "255"}}, 6, false, 31, 255.0f, 0, 0, false},
        {"no param", {{"diff", "255"}}, 6, false, 31, 255.0f, 0, 0, false},
        {"numbers as atol and atof", {{"param", "left"}, {"diff", "3.5px"}, {"time", "12ms"}, {"delay", "-4"}}, 0,
         false, 31, 3.5f, 12, -4, false},
        {"randomdelay on", {{"randomdelay", "1"}}, 6, false, 31, 0.0f, 0, 0, true},
        {"randomdelay empty", {{"randomdelay", ""}}, 6, false, 31, 0.0f, 0, 0, true},
        {"randomdelay 00", {{"randomdelay", "00"}}, 6, false, 31, 0.0f, 0, 0, true},
        {"randomdelay 0", {{"randomdelay", "0"}}, 6, false, 31, 0.0f, 0, 0, false},
        {"ease none", {{"ease", "none"}}, 6, false, 0, 0.0f, 0, 0, false},
        {"ease unknown", {{"ease", "bounce"}}, 6, false, 31, 0.0f, 0, 0, false},
        {"ease of another case", {{"ease", "EaseIn_Quad"}}, 6, false, 31, 0.0f, 0, 0, false},
    };
    for (const TweenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        CScriptBlock block = makeBlock("scetween", c.attributes);
        // Mode and type are the same for every case and are added here, so the table holds only
        // what differs.
        block.setAttribute("mode", "add");
        block.setAttribute("type", "show");
        f.core->executeTag(false, block);
        ASSERT_EQ(f.core->textTweensShow[""].size(), 1u);
        const CTextLayer::CTweenInfo& t = f.core->textTweensShow[""][0];
        EXPECT_EQ(t.param, c.param);
        EXPECT_EQ(t.entire, c.entire);
        EXPECT_EQ(t.ease, c.ease);
        // A quotient such as 51 / 255 has no exact float, so the comparison allows for rounding in
        // the last places.
        EXPECT_FLOAT_EQ(t.diff, c.diff);
        EXPECT_EQ(t.time, c.time);
        EXPECT_EQ(t.delay, c.delay);
        EXPECT_EQ(t.randomdelay, c.randomdelay);
        // The cases set nothing that touches yoyo, and the direction comes from the type: "show"
        // plays inwards.
        EXPECT_EQ(t.yoyo, 0);
        EXPECT_FALSE(t.out);
    }
}

TEST(ScetweenTag, EveryEaseNameHasItsNumber)
{
    // The position in this array is the number expected for the name, from 0 for "none" to 30 for
    // "easeinout_bounce". The order must therefore not be changed, and a new name in the middle
    // would shift all those behind it.
    const char* const names[] = {
        "none",           "easein_quad",     "easeout_quad",      "easeinout_quad",  "easein_cubic",
        "easeout_cubic",  "easeinout_cubic", "easein_quart",      "easeout_quart",   "easeinout_quart",
        "easein_quint",   "easeout_quint",   "easeinout_quint",   "easein_expo",     "easeout_expo",
        "easeinout_expo", "easein_circ",     "easeout_circ",      "easeinout_circ",  "easein_sine",
        "easeout_sine",   "easeinout_sine",  "easein_back",       "easeout_back",    "easeinout_back",
        "easein_elastic", "easeout_elastic", "easeinout_elastic", "easein_bounce",   "easeout_bounce",
        "easeinout_bounce",
    };
    TextFixture f;
    for (const char* name : names)
        f.tag("scetween", {{"mode", "add"}, {"type", "in"}, {"ease", name}});
    // One more record without an ease goes to the end of the list. It is checked against 31, which
    // is also its index.
    f.tag("scetween", {{"mode", "add"}, {"type", "in"}});
    const CTextLayer::TweenList& list = f.core->textTweensIn[""];
    ASSERT_EQ(list.size(), std::size(names) + 1);
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i < std::size(names) ? names[i] : "absent");
        EXPECT_EQ(list[i].ease, static_cast<int32_t>(i == std::size(names) ? 31 : i));
    }
}

TEST(ScetweenTag, TypesChooseTheListAndItsDirection)
{
    struct Case {
        const char* type;
        bool out;
    } cases[] = {
        {"in", false},  {"out", true},  {"show", false},  {"hide", true},
        {"backlog_down_in", false}, {"backlog_down_out", true}, {"backlog_up_in", false}, {"backlog_up_out", true},
    };
    TextFixture f;
    f.tag("chgmsg", {{"id", "a"}});
    // Finds the list that belongs to a type name and returns it by reference, so later calls see
    // its current content. The first four lists are kept for each message layer, here "a"; the
    // others belong to the backlog.
    auto list = [&f](const std::string& type) -> CTextLayer::TweenList& {
        CTolvane& core = *f.core;
        if (type == "in")
            return core.textTweensIn["a"];
        if (type == "out")
            return core.textTweensOut["a"];
        if (type == "show")
            return core.textTweensShow["a"];
        if (type == "hide")
            return core.textTweensHide["a"];
        // Only backlog types get this far. "backlog_up_out" contains "_up_" and ends in "_out", so
        // both flags are true; "backlog_down_in" gives false for both.
        bool up = type.find("_up_") != std::string::npos;
        bool out = type.size() > 4 && type.compare(type.size() - 4, 4, "_out") == 0;
        return core.backlog->getScrollTweens(up, out);
    };
    // Fills all the lists before checking any of them, so a record that went to the wrong list
    // shows up as a size other than 2.
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i)
            f.tag("scetween", {{"mode", "add"}, {"type", c.type}, {"param", "alpha"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CTextLayer::TweenList& tweens = list(c.type);
        ASSERT_EQ(tweens.size(), 2u);
        EXPECT_EQ(tweens[0].out, c.out);
        EXPECT_EQ(tweens[0].param, 2);
    }
    EXPECT_TRUE(f.core->textTweensIn[""].empty()) << "only the current layer's lists";

    // An unknown type or mode adds and clears nothing.
    f.tag("scetween", {{"mode", "add"}, {"type", "foo"}, {"param", "alpha"}});
    // A missing type or mode is treated like an unknown one, which this tag and the last of the
    // group show.
    f.tag("scetween", {{"mode", "add"}, {"param", "alpha"}});
    f.tag("scetween", {{"mode", "init"}, {"type", "foo"}});
    f.tag("scetween", {{"mode", "clear"}, {"type", "in"}});
    f.tag("scetween", {{"type", "in"}});
    for (const Case& c : cases)
        EXPECT_EQ(list(c.type).size(), 2u) << c.type;
    EXPECT_TRUE(f.page("a").empty()) << "scetween is never recorded";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // "init" removes both records of the list that the type names; the lists are checked one
        // after the other, right after their own tag.
        f.tag("scetween", {{"mode", "init"}, {"type", c.type}});
        EXPECT_TRUE(list(c.type).empty());
    }
}

TEST(FontTags, ErrorTextInBothCharsets)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        // Opened before the fixture, so the core is built and run under the charset being tested.
        CharsetScope scope(charset);
        TextFixture f;
        f.traceAll();
        // The handler itself: the dispatcher's own trace line stays out.
        CScriptBlock block("/font", 7);
        f.core->tagCloseFont(block, false);
        EXPECT_EQ(f.takeOutput(), "main.iet(7): [/font] 対になるfontタグが見つかりません。\n") << charset;
        // Level 2 is too low for this message. The first takeOutput has already emptied the log,
        // so the same call must now leave it empty.
        f.core->debugLevel = 2;
        f.core->tagCloseFont(block, false);
        EXPECT_EQ(f.takeOutput(), "") << "a trace line";
    }
}

} // namespace
