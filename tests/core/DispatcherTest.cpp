// The tag table and the dispatcher: every built-in name, the tags that are
// not built yet, "$" attributes and the trace line, the Lua tag filter and
// replays, macros with their attributes as locals, unknown tags.

#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace coretest;

namespace {

// The full list of names the tag table must hold. A new built-in tag has to be added here, to the
// count of 151 below and to the bindings table near the end, and to BUILT once it has a real
// handler. Names starting with \x0b are internal. A hex escape takes in as many hex digits as
// follow it, so "\x0bgoto" works because g is not one; an internal name beginning with a to f
// would need the literal split after the escape.
const std::vector<std::string> BUILT_IN_NAMES = {
    "\x0bgoto", "tag", "stop", "jump", "call", "return", "exit", "calllua", "callnative", "lua", "statusbar",
    "vibrate", "trophy", "debug", "debugprint", "debugreload", "dialog", "caption", "openbrowser", "keyconfig",
    "mouse", "rclick", "avoid", "autosave", "save", "load", "unison", "reset", "slider", "uidel", "@", "wait",
    "print", "rt", "rp", "scein", "sceout", "fontdefault", "fontinit", "font", "/font", "scetween", "prohibit",
    "indent", "indentmodify", "wordparts", "ruby", "/ruby", "link", "/link", "linkreset", "linkenable",
    "linkdisable", "chgmsg", "/chgmsg", "backloglayer", "writebacklog", "backlog", "glyph", "ime", "automode",
    "skip", "alreadyread", "hide", "exec", "lyc", "lydel", "lyrename", "lyprop", "lyshader", "lyevent", "lydrag",
    "lyedit", "lysave", "lytween", "lytweendel", "tweenset", "/tweenset", "anime", "animedel", "setonclick",
    "delonclick", "setonrollover", "delonrollover", "setonrollout", "delonrollout", "setondragin", "delondragin",
    "setondrag", "delondrag", "setondragout", "delondragout", "setonpush", "delonpush", "setonautomodein",
    "delonautomodein", "setonautomodeout", "delonautomodeout", "setoncommandskipin", "deloncommandskipin",
    "setoncommandskipout", "deloncommandskipout", "setoncontrolskipin", "deloncontrolskipin", "setoncontrolskipout",
    "deloncontrolskipout", "setonhidein", "delonhidein", "setonhideout", "delonhideout", "setonbacklogin",
    "delonbacklogin", "setonbacklogout", "delonbacklogout", "setonwindowbutton", "delonwindowbutton", "setondirchg",
    "delondirchg", "setonvideofinish", "delonvideofinish", "setonsoundfinish", "delonsoundfinish", "flip", "trans",
    "takess", "savess", "splay", "sfadein", "sfadeout", "sstop", "sxfade", "sfade", "span", "seplay", "sefadein",
    "sefadeout", "sestop", "sefade", "sepan", "voice", "/voice", "video", "var", "if", "elseif", "loop", "file",
    "httpget", "httppost", "macroadd", "macrodel",
};

// Built now: the flow the main road needs, the no-ops and the conditions.
const std::set<std::string> BUILT = {"\x0bgoto", "jump", "call", "return", "@",    "wait",    "var",
                                     "if",       "elseif", "loop", "lua",    "statusbar", "vibrate", "trophy",
                                     // flow
                                     "tag", "stop", "exit", "calllua", "callnative",
                                     // play modes, the glyph and the backlog
                                     "automode", "skip", "alreadyread", "hide", "exec", "glyph", "backlog",
                                     "writebacklog", "backloglayer",
                                     // debug, system and window, save, sliders, files and HTTP, macros
                                     "debug", "debugprint", "debugreload", "dialog", "caption", "openbrowser",
                                     "keyconfig", "mouse", "rclick", "avoid", "autosave", "save", "load", "unison",
                                     "reset", "slider", "uidel", "file", "httpget", "httppost", "macroadd",
                                     "macrodel",
                                     // layers, transitions and screenshots
                                     "lyc", "lydel", "animedel", "lyrename", "lyprop", "lyshader", "flip", "trans",
                                     "takess", "savess",
                                     // layer events, edits and saves, tweens and animations
                                     "lyevent", "lydrag", "lyedit", "lysave", "lytween", "lytweendel", "tweenset",
                                     "/tweenset", "anime",
                                     // the IME entry
                                     "ime",
                                     // sound, voices and movies
                                     "splay", "sfadein", "sfadeout", "sstop", "sxfade", "sfade", "span", "seplay",
                                     "sefadein", "sefadeout", "sestop", "sefade", "sepan", "voice", "/voice", "video",
                                     // message layers
                                     "chgmsg", "/chgmsg",
                                     // fonts and text effects
                                     "fontdefault", "fontinit", "font", "/font", "scein", "sceout", "scetween",
                                     // text layout and ruby
                                     "prohibit", "indent", "indentmodify", "wordparts", "ruby", "/ruby",
                                     // message text and links
                                     "print", "rt", "rp", "link", "/link", "linkreset", "linkenable", "linkdisable"};

// A core booted on main.iet in debug mode 1, with a recording tag named "probe". The level decides
// what reaches the console: the default 3 includes trace lines, while tests that pass 1 see errors
// without them. The default scenario holds a single probe block, which stays unexecuted until a
// test calls update; most tests here hand their blocks straight to executeTag instead.
struct DispatchFixture : CoreFixture {
    explicit DispatchFixture(int32_t level = 3, std::map<std::string, std::string> files = {
                                                    {"main.iet", CBinaryScenario().block("probe", 1).bytes()}})
        : CoreFixture({{"ini.Boot", std::string("main.iet")}, {"ini.DebugMode", int32_t(1)},
                       {"ini.DebugLevel", level}},
                      std::move(files))
    {
        // initialize returns false on success. The console capture is a member and so exists
        // before this body runs, which means anything printed during start-up would also show up
        // in the tests' exact output comparisons.
        EXPECT_FALSE(core->initialize(false));
        probe.install(*core);
    }
    ConsoleCapture console;
    CTagProbe probe;
};

TEST(TagTable, EveryBuiltInNameHasItsHandlerAndNothingElse)
{
    DispatchFixture f;
    // The fixture adds "probe" to the same table, so it has to go before the names are compared.
    f.core->tagTable.erase("probe");
    std::set<std::string> expected(BUILT_IN_NAMES.begin(), BUILT_IN_NAMES.end());
    std::set<std::string> registered;
    // Collecting the names first and comparing whole sets catches a missing name as well as an
    // extra one. The bool test catches an entry that exists but holds an empty function, which
    // would throw when called.
    for (const auto& [name, handler] : f.core->tagTable) {
        registered.insert(name);
        EXPECT_TRUE(static_cast<bool>(handler)) << name;
    }
    EXPECT_EQ(registered, expected);
    // The set drops duplicates, so a name entered twice in the list cannot make up for one left
    // out: the count is of distinct names.
    EXPECT_EQ(expected.size(), 151u);
}

// A name is checked here as long as it is missing from BUILT and is not an event binding starting
// with "seton" or "delon". Adding a name to the list above without adding it to BUILT therefore
// demands the "not usable yet" message from it and an unchanged caret and call stack.
TEST(TagTable, TagsNotBuiltYetReportItAndChangeNothing)
{
    for (const std::string& name : BUILT_IN_NAMES) {
        // Every event binding is built.
        if (BUILT.count(name) || name.rfind("seton", 0) == 0 || name.rfind("delon", 0) == 0)
            continue;
        SCOPED_TRACE(name);
        DispatchFixture f(1);
        CTolvane& core = *f.core;
        CCaret before = core.caret;
        size_t stack = core.callStack.size();
        core.executeTag(false, CScriptBlock(name, 3));
        EXPECT_EQ(f.console.output, "main.iet(3): [" + name + "] このタグはまだ使用できません。\n");
        EXPECT_EQ(core.caret.status, before.status);
        EXPECT_EQ(core.caret.index, before.index);
        EXPECT_EQ(core.callStack.size(), stack);
    }
}

TEST(TagTable, NamesAreExactAndTheNoOpsDoNothing)
{
    // A macro named like a built-in tag is never reached through that name.
    DispatchFixture f(3, {{"main.iet", CBinaryScenario().block("probe", 1).bytes()},
                          {"macro.iet", CBinaryScenario().label("jump").label("Jump").block("probe", 1).bytes()}});
    CTolvane& core = *f.core;
    for (const char* name : {"lua", "statusbar", "vibrate", "trophy"})
        core.executeTag(false, CScriptBlock(name, "script", "error()", 0));
    EXPECT_TRUE(f.lua().chunks.empty());
    EXPECT_EQ(f.console.output, "[lua script=\"error()\"]\n[statusbar script=\"error()\"]\n"
                                "[vibrate script=\"error()\"]\n[trophy script=\"error()\"]\n");
    EXPECT_EQ(core.caret.index, 0);

    // macro.iet has a label "jump", but the table is looked up first, so the built-in handler gets
    // the tag. The label "nowhere" does not exist, and the empty call stack shows that no macro
    // was entered in its place.
    core.executeTag(false, CScriptBlock("jump", "label", "nowhere", 0));
    EXPECT_TRUE(core.callStack.empty());
    // The capital letter makes this a different name: it misses the table, falls through to the
    // macro files and finds the label "Jump". That leaves one call on the stack and the caret in
    // macro.iet.
    core.executeTag(false, CScriptBlock("Jump"));
    ASSERT_EQ(core.callStack.size(), 1u);
    EXPECT_EQ(core.caret.file, "macro.iet");
}

TEST(Dispatcher, DollarValuesAreResolvedBeforeTheHandlerAndTracedRawThenResolved)
{
    // Mode 1 traces and mode 0 does not, yet the handler must receive the same resolved values in
    // both. Resolving must not become a side effect of building the trace line.
    for (int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode);
        DispatchFixture f;
        CTolvane& core = *f.core;
        core.debugMode = mode;
        // With who = "Alice" and ref = "who", "$who" gives "Alice" and "$ref" gives "who" and
        // stops there. "$$ref" goes one step further: ref gives "who", and who gives "Alice". A
        // result that happens to be a variable's name is not looked up again unless a second "$"
        // asks for it.
        core.variables->setString("who", "Alice");
        core.variables->setString("ref", "who");
        CScriptBlock block("probe", 5);
        block.getAttributes() = {{"a", "$who"}, {"b", "$$ref"}, {"c", "plain"}, {"d", "$ref"}};
        core.executeTag(false, block);
        ASSERT_EQ(f.probe.hits.size(), 1u);
        EXPECT_EQ(f.probe.hits[0].block.getAttributes(),
                  (CScriptBlock::Attributes{{"a", "Alice"}, {"b", "Alice"}, {"c", "plain"}, {"d", "who"}}));
        EXPECT_FALSE(f.probe.hits[0].replay);
        // A value with "$" is shown as written, with the resolved text in parentheses after it; a
        // plain value is shown once. The trace thus needs both forms, so the raw text must be kept
        // until the line is built.
        EXPECT_EQ(f.console.output,
                  mode == 0 ? "" : "main.iet(5): [probe a=\"$who\"(Alice) b=\"$$ref\"(Alice) c=\"plain\" d=\"$ref\"(who)]\n");
    }
}

TEST(Dispatcher, TraceLinesSayWhereTheTagCameFromAndLeaveInternalNamesOut)
{
    // The sign of the line number carries the origin. A positive line belongs to the scenario file
    // at the caret, a negative one to a Lua file, so -7 in "@init.lua" prints as 7, and 0 means
    // the tag was made in code and gets no prefix. A leading \x0b hides an attribute from the
    // line, and on the tag's own name it suppresses the line altogether.
    struct Case {
        const char* what;
        CScriptBlock block;
        const char* file;
        const char* expected;
    } cases[] = {
        {"scenario line", CScriptBlock("probe", "x", "1", 9), "", "main.iet(9): [probe x=\"1\"]\n"},
        {"from Lua", CScriptBlock("probe", "x", "1", -7), "@init.lua", "@init.lua(7): [probe x=\"1\"]\n"},
        {"made in code", CScriptBlock("probe", 0), "", "[probe]\n"},
        {"internal attribute", CScriptBlock("probe", "\x0bindex", "4", 2), "", "main.iet(2): [probe]\n"},
        {"internal tag", CScriptBlock("\x0bgoto", "\x0bindex", "0", 0), "", ""},
        {"secret", CScriptBlock("var", "key", "$who", 3), "", "main.iet(3): [var key=\"***\"(***)]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DispatchFixture f;
        // The "secret" case needs a value that must not reach the console. For the key attribute
        // of var, both the raw "$who" and the resolved text are printed as ***, so neither the
        // variable's name nor its content shows.
        f.core->variables->setString("who", "hunter2");
        CScriptBlock block = c.block;
        // Set on a copy, since the cases are const. An empty file name leaves the origin to the
        // caret, which is why those cases print main.iet.
        block.setFile(c.file);
        f.core->executeTag(false, block);
        EXPECT_EQ(f.console.output, c.expected);
    }
    // Trace lines are level 3; a replayed tag is never traced.
    DispatchFixture quiet(2);
    quiet.core->executeTag(false, CScriptBlock("probe", 1));
    DispatchFixture replayed;
    replayed.core->executeTag(true, CScriptBlock("probe", 1));
    EXPECT_EQ(quiet.console.output + replayed.console.output, "");
    EXPECT_EQ(quiet.probe.hits.size() + replayed.probe.hits.size(), 2u);
}

TEST(Dispatcher, TheTagFilterSwallowsTagsExceptReplayedOnesAndThoseFromLua)
{
    struct Case {
        const char* what;
        bool replay;
        int32_t line;
        int verdict;
        bool fails;
        bool offered;
        bool handled;
    } cases[] = {
        {"passed", false, 1, 0, false, true, true},
        {"swallowed", false, 1, 1, false, true, false},
        {"swallowed at line 0", false, 0, 2, false, true, false},
        {"replayed", true, 1, 1, false, false, true},
        {"from Lua", false, -3, 1, false, false, true},
        {"failing filter", false, 1, 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Level 1 keeps trace lines off the console, so the filter's own error is the one thing
        // that can appear there.
        DispatchFixture f(1);
        f.lua().tagVerdict = c.verdict;
        // A filter that raises an error counts as having let the tag pass, even with its verdict
        // set to 1. The error is logged, and a broken script therefore does not stop the scenario.
        f.lua().tagFilterFails = c.fails;
        f.core->executeTag(c.replay, CScriptBlock("probe", c.line));
        EXPECT_EQ(f.lua().filteredTags.size(), c.offered ? 1u : 0u);
        ASSERT_EQ(f.probe.hits.size(), c.handled ? 1u : 0u);
        if (c.handled) {
            EXPECT_EQ(f.probe.hits[0].replay, c.replay);
        }
        EXPECT_EQ(f.console.output, c.fails ? "[Lua] TagFilter probe: tag filter broke\n" : "");
    }
}

// main.iet: a macro tag with two attributes, then a probe outside it; the
// macro bodies record what they see and return.
std::map<std::string, std::string> macroFiles()
{
    // The from attribute tells which file's macro ran; the probe in main.iet has none and reports
    // "". In macro.iet the block "other" stands before the label on purpose: a macro started at
    // the top of the file instead of at "greet" would hit it as an unknown tag and print a
    // message, where the test expects silence.
    return {
        {"main.iet", CBinaryScenario().block("greet", 1, {{"who", "$name"}, {"mood", "glad"}}).block("probe", 2).bytes()},
        {"macro.iet", CBinaryScenario()
                          .block("other", 1)
                          .label("greet")
                          .block("probe", 2, {{"from", "macro.iet"}, {"who", "$who"}, {"mood", "$mood"}})
                          .block("return", 3)
                          .bytes()},
        {"more.iet", CBinaryScenario()
                         .label("greet")
                         .block("probe", 1, {{"from", "more.iet"}, {"who", "$who"}, {"mood", "$mood"}})
                         .block("return", 2)
                         .bytes()},
    };
}

TEST(Macros, AMacroRunsAsACallWithItsAttributesAsLocalsAndTheLastAddedFileWins)
{
    // Both files define "greet". The first round has macro.iet alone; in the second, more.iet is
    // appended to the list and must win, so the search favours the end of the list.
    for (bool second : {false, true}) {
        SCOPED_TRACE(second);
        DispatchFixture f(1, macroFiles());
        CTolvane& core = *f.core;
        core.variables->setString("name", "Bob");
        if (second)
            core.macroFiles.push_back("more.iet");
        size_t scopes = 0;
        // Overwritten at each hit, so after the run it holds the count seen by the last probe, the
        // one in main.iet that follows the macro.
        f.probe.action = [&](CScriptBlock&) { scopes = core.variables->getScopeCount(); };
        // One update carries the whole scenario: the macro call, its return, the outer probe and
        // the end of main.iet, where the status becomes STATUS_EXIT.
        f.core->update(100);
        ASSERT_EQ(f.probe.hits.size(), 2u);
        EXPECT_EQ(f.probe.values("from"), (std::vector<std::string>{second ? "more.iet" : "macro.iet", ""}));
        // "$name" is resolved in the caller, so the macro's local who already holds "Bob". Inside
        // the macro "$who" then reads that local, which shows the attributes went in as variables
        // of the call's scope.
        EXPECT_EQ(f.probe.hits[0].block.getAttribute("who"), "Bob");
        EXPECT_EQ(f.probe.hits[0].block.getAttribute("mood"), "glad");
        // Back in the caller the scope is gone with its variables.
        EXPECT_EQ(scopes, 0u);
        EXPECT_EQ(core.variables->find("mood"), nullptr);
        EXPECT_EQ(core.caret.status, CTolvane::STATUS_EXIT);
        EXPECT_EQ(f.console.output, "");
    }
}

TEST(Macros, AnUnknownTagIsReportedAndTheScenarioGoesOn)
{
    // Two odd blocks come before the probe: an unknown name with an attribute, and a block with an
    // empty name. The first is reported with its line, the second passes without a message, and
    // the probe must still be reached.
    DispatchFixture f(1, {{"main.iet", CBinaryScenario().block("nosuch", 4, {{"a", "1"}}).block("", 5).block("probe", 6).bytes()}});
    f.core->update(100);
    EXPECT_EQ(f.console.output, "main.iet(4): [nosuch a=\"1\"] 未知のタグ、または未定義のマクロです。\n");
    EXPECT_EQ(f.probe.hits.size(), 1u);
    // A failed macro lookup must leave nothing behind. A call or a scope kept from it would put a
    // later return or variable lookup off by one level.
    EXPECT_TRUE(f.core->callStack.empty());
    EXPECT_EQ(f.core->variables->getScopeCount(), 0u);
}

TEST(TagTable, EachNameIsBoundToItsOwnHandler)
{
    using Member = void (CTolvane::*)(CScriptBlock&, bool);
    // Several names share a handler: the seton tags use tagSetonclick and the delon tags
    // tagDelonclick, elseif and loop go with if, httppost with httpget, linkenable with linkreset,
    // animedel with lydel, and some sound tags pair up, as sfadein does with splay. A change to
    // such a handler reaches all the names bound to it. A name missing from this table is not
    // noticed here; the set comparison in the first test guards the names themselves.
    const std::pair<const char*, Member> bindings[] = {
    {"\x0bgoto", &CTolvane::tagInternalGoto},
    {"tag", &CTolvane::tagTag},
    {"stop", &CTolvane::tagStop},
    {"jump", &CTolvane::tagJump},
    {"call", &CTolvane::tagCall},
    {"return", &CTolvane::tagReturn},
    {"exit", &CTolvane::tagExit},
    {"calllua", &CTolvane::tagCalllua},
    {"callnative", &CTolvane::tagCallnative},
    {"lua", &CTolvane::tagNoOp},
    {"statusbar", &CTolvane::tagNoOp},
    {"vibrate", &CTolvane::tagNoOp},
    {"trophy", &CTolvane::tagNoOp},
    {"debug", &CTolvane::tagDebug},
    {"debugprint", &CTolvane::tagDebugprint},
    {"debugreload", &CTolvane::tagDebugreload},
    {"dialog", &CTolvane::tagDialog},
    {"caption", &CTolvane::tagCaption},
    {"openbrowser", &CTolvane::tagOpenbrowser},
    {"keyconfig", &CTolvane::tagKeyconfig},
    {"mouse", &CTolvane::tagMouse},
    {"rclick", &CTolvane::tagRclick},
    {"avoid", &CTolvane::tagAvoid},
    {"autosave", &CTolvane::tagAutosave},
    {"save", &CTolvane::tagSave},
    {"load", &CTolvane::tagLoad},
    {"unison", &CTolvane::tagUnison},
    {"reset", &CTolvane::tagReset},
    {"slider", &CTolvane::tagSlider},
    {"uidel", &CTolvane::tagUidel},
    {"@", &CTolvane::tagClickWait},
    {"wait", &CTolvane::tagWait},
    {"print", &CTolvane::tagPrint},
    {"rt", &CTolvane::tagRt},
    {"rp", &CTolvane::tagRp},
    {"scein", &CTolvane::tagScein},
    {"sceout", &CTolvane::tagSceout},
    {"fontdefault", &CTolvane::tagFontdefault},
    {"fontinit", &CTolvane::tagFontinit},
    {"font", &CTolvane::tagFont},
    {"/font", &CTolvane::tagCloseFont},
    {"scetween", &CTolvane::tagScetween},
    {"prohibit", &CTolvane::tagProhibit},
    {"indent", &CTolvane::tagIndent},
    {"indentmodify", &CTolvane::tagIndentmodify},
    {"wordparts", &CTolvane::tagWordparts},
    {"ruby", &CTolvane::tagRuby},
    {"/ruby", &CTolvane::tagCloseRuby},
    {"link", &CTolvane::tagLink},
    {"/link", &CTolvane::tagCloseLink},
    {"linkreset", &CTolvane::tagLinkreset},
    {"linkenable", &CTolvane::tagLinkreset},
    {"linkdisable", &CTolvane::tagLinkdisable},
    {"chgmsg", &CTolvane::tagChgmsg},
    {"/chgmsg", &CTolvane::tagCloseChgmsg},
    {"backloglayer", &CTolvane::tagBackloglayer},
    {"writebacklog", &CTolvane::tagWritebacklog},
    {"backlog", &CTolvane::tagBacklog},
    {"glyph", &CTolvane::tagGlyph},
    {"ime", &CTolvane::tagIme},
    {"automode", &CTolvane::tagAutomode},
    {"skip", &CTolvane::tagSkip},
    {"alreadyread", &CTolvane::tagAlreadyread},
    {"hide", &CTolvane::tagHide},
    {"exec", &CTolvane::tagExec},
    {"lyc", &CTolvane::tagLyc},
    {"lydel", &CTolvane::tagLydel},
    {"lyrename", &CTolvane::tagLyrename},
    {"lyprop", &CTolvane::tagLyprop},
    {"lyshader", &CTolvane::tagLyshader},
    {"lyevent", &CTolvane::tagLyevent},
    {"lydrag", &CTolvane::tagLydrag},
    {"lyedit", &CTolvane::tagLyedit},
    {"lysave", &CTolvane::tagLysave},
    {"lytween", &CTolvane::tagLytween},
    {"lytweendel", &CTolvane::tagLytweendel},
    {"tweenset", &CTolvane::tagTweenset},
    {"/tweenset", &CTolvane::tagCloseTweenset},
    {"anime", &CTolvane::tagAnime},
    {"animedel", &CTolvane::tagLydel},
    {"setonclick", &CTolvane::tagSetonclick},
    {"delonclick", &CTolvane::tagDelonclick},
    {"setonrollover", &CTolvane::tagSetonclick},
    {"delonrollover", &CTolvane::tagDelonclick},
    {"setonrollout", &CTolvane::tagSetonclick},
    {"delonrollout", &CTolvane::tagDelonclick},
    {"setondragin", &CTolvane::tagSetonclick},
    {"delondragin", &CTolvane::tagDelonclick},
    {"setondrag", &CTolvane::tagSetonclick},
    {"delondrag", &CTolvane::tagDelonclick},
    {"setondragout", &CTolvane::tagSetonclick},
    {"delondragout", &CTolvane::tagDelonclick},
    {"setonpush", &CTolvane::tagSetonclick},
    {"delonpush", &CTolvane::tagDelonclick},
    {"setonautomodein", &CTolvane::tagSetonclick},
    {"delonautomodein", &CTolvane::tagDelonclick},
    {"setonautomodeout", &CTolvane::tagSetonclick},
    {"delonautomodeout", &CTolvane::tagDelonclick},
    {"setoncommandskipin", &CTolvane::tagSetonclick},
    {"deloncommandskipin", &CTolvane::tagDelonclick},
    {"setoncommandskipout", &CTolvane::tagSetonclick},
    {"deloncommandskipout", &CTolvane::tagDelonclick},
    {"setoncontrolskipin", &CTolvane::tagSetonclick},
    {"deloncontrolskipin", &CTolvane::tagDelonclick},
    {"setoncontrolskipout", &CTolvane::tagSetonclick},
    {"deloncontrolskipout", &CTolvane::tagDelonclick},
    {"setonhidein", &CTolvane::tagSetonclick},
    {"delonhidein", &CTolvane::tagDelonclick},
    {"setonhideout", &CTolvane::tagSetonclick},
    {"delonhideout", &CTolvane::tagDelonclick},
    {"setonbacklogin", &CTolvane::tagSetonclick},
    {"delonbacklogin", &CTolvane::tagDelonclick},
    {"setonbacklogout", &CTolvane::tagSetonclick},
    {"delonbacklogout", &CTolvane::tagDelonclick},
    {"setonwindowbutton", &CTolvane::tagSetonclick},
    {"delonwindowbutton", &CTolvane::tagDelonclick},
    {"setondirchg", &CTolvane::tagSetonclick},
    {"delondirchg", &CTolvane::tagDelonclick},
    {"setonvideofinish", &CTolvane::tagSetonclick},
    {"delonvideofinish", &CTolvane::tagDelonclick},
    {"setonsoundfinish", &CTolvane::tagSetonclick},
    {"delonsoundfinish", &CTolvane::tagDelonclick},
    {"flip", &CTolvane::tagFlip},
    {"trans", &CTolvane::tagTrans},
    {"takess", &CTolvane::tagTakess},
    {"savess", &CTolvane::tagSavess},
    {"splay", &CTolvane::tagSplay},
    {"sfadein", &CTolvane::tagSplay},
    {"sfadeout", &CTolvane::tagSfadeout},
    {"sstop", &CTolvane::tagSfadeout},
    {"sxfade", &CTolvane::tagSxfade},
    {"sfade", &CTolvane::tagSfade},
    {"span", &CTolvane::tagSpan},
    {"seplay", &CTolvane::tagSeplay},
    {"sefadein", &CTolvane::tagSeplay},
    {"sefadeout", &CTolvane::tagSefadeout},
    {"sestop", &CTolvane::tagSefadeout},
    {"sefade", &CTolvane::tagSefade},
    {"sepan", &CTolvane::tagSepan},
    {"voice", &CTolvane::tagVoice},
    {"/voice", &CTolvane::tagCloseVoice},
    {"video", &CTolvane::tagVideo},
    {"var", &CTolvane::tagVar},
    {"if", &CTolvane::tagIf},
    {"elseif", &CTolvane::tagIf},
    {"loop", &CTolvane::tagIf},
    {"file", &CTolvane::tagFile},
    {"httpget", &CTolvane::tagHttpget},
    {"httppost", &CTolvane::tagHttpget},
    {"macroadd", &CTolvane::tagMacroadd},
    {"macrodel", &CTolvane::tagMacrodel},
    };
    DispatchFixture f;
    for (const auto& [name, member] : bindings) {
        SCOPED_TRACE(name);
        auto it = f.core->tagTable.find(name);
        ASSERT_NE(it, f.core->tagTable.end());
        // target gives null unless the stored callable is exactly a CBuiltInTag, so a lambda or
        // another wrapper put in the table fails here even if it would call the right member.
        const auto* bound = it->second.target<CTolvane::CBuiltInTag>();
        ASSERT_NE(bound, nullptr);
        // The handler carries its own core pointer. It must be the core that owns the table, or
        // the tag would act on a different instance.
        EXPECT_EQ(bound->core, f.core.get());
        EXPECT_TRUE(bound->member == member);
    }
}

// An internal attribute, one whose name starts with \x0b, keeps its "$" text when debugMode is 1
// and is resolved when it is 0, while an ordinary attribute is resolved either way. The fixture's
// level of 1 prints no trace line, so it is the mode and not the printed line that makes the
// difference: "\x0bpart" arrives as "Alice" in mode 0 and as "$who" in mode 1. A handler that
// reads internal attributes has to expect both forms.
TEST(Dispatcher, InternalAttributesAreResolvedUnlessTheRunIsTraced)
{
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        DispatchFixture f(1);
        f.core->debugMode = mode;
        f.core->variables->setString("who", "Alice");
        CScriptBlock block("probe", 5);
        block.getAttributes() = {{"\x0bpart", "$who"}, {"plain", "$who"}};
        f.core->executeTag(false, block);
        ASSERT_EQ(f.probe.hits.size(), 1u);
        EXPECT_EQ(f.probe.hits[0].block.getAttribute("plain"), "Alice");
        EXPECT_EQ(f.probe.hits[0].block.getAttribute("\x0bpart"), mode == 0 ? "Alice" : "$who");
    }
}

} // namespace
