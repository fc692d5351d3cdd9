// The layout tags: characters of their attributes, what the message layer
// is given, the page record and the carried blocks; ruby units and their
// overflow.

#include "tests/core/tags/TextTagSupport.h"

#include "core/tags/AttributeCharacters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace tagtest;

namespace {

// One row of the included table. The text and its expected characters are written as hex digits,
// which bytes() turns into raw bytes, so the source file's own encoding plays no part in the
// comparison.
struct Case {
    int charset;
    const char* text;
    std::vector<const char*> characters;
};

#include "attribute_cases.inc"

// Reads two hex digits for each byte: "8341" gives 0x83 0x41. An empty string gives an empty
// result, and std::stoi throws if a pair holds no number at all.
std::string bytes(const std::string& hex)
{
    std::string out;
    // Adding to i instead of subtracting from size() keeps the unsigned arithmetic from wrapping
    // on an empty string. An odd last digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

TEST(AttributeCharacters, SplitLikePythonsCodecs)
{
    // With an empty table the loop below would pass without having compared anything.
    ASSERT_FALSE(attributecases::CASES.empty());
    for (const Case& c : attributecases::CASES) {
        SCOPED_TRACE(std::string(c.text) + " charset " + std::to_string(c.charset));
        std::vector<std::string> expected;
        for (const char* hex : c.characters)
            expected.push_back(bytes(hex));
        // Comparing vectors checks the order and the number of the characters as well as their
        // bytes.
        EXPECT_EQ(splitAttributeCharacters(bytes(c.text), c.charset), expected);
    }
}

// Copies the layer's set into an ordered one, so the checks don't depend on its iteration order
// and can use plain set literals.
std::set<std::string> sorted(const CTextLayer::StringSet& set)
{
    return std::set<std::string>(set.begin(), set.end());
}

// The cases run one after another on the same layer. A side without an attribute must therefore go
// back to the charset's default and not keep what the case before had set: the second case gives
// only "foot", so the head set {a, b, "!"} of the first has to disappear. An empty attribute
// counts as an absent one.
TEST(ProhibitTag, EachSideFromItsAttributeOrTheDefaults)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        CharsetScope scope(charset);
        const auto defaultHead = sorted(CTextLayer::defaultHeadProhibited(charset));
        const auto defaultFoot = sorted(CTextLayer::defaultEndProhibited(charset));
        struct ProhibitCase {
            AttributeList attributes;
            std::set<std::string> head;
            std::set<std::string> foot;
        };
        TextFixture f;
        // The literals are UTF-8, and fromUtf8 brings them into the charset of this round, so that
        // they match byte for byte what the tag splits off.
        const std::string a = f.core->fromUtf8("、"), b = f.core->fromUtf8("。"), c = f.core->fromUtf8("「");
        const ProhibitCase cases[] = {
            {{{"head", a + b + "!"}}, {a, b, "!"}, defaultFoot},
            {{{"foot", c}}, defaultHead, {c}},
            {{{"head", a}, {"foot", c + "("}}, {a}, {c, "("}},
            {{}, defaultHead, defaultFoot},
            {{{"head", ""}, {"foot", ""}}, defaultHead, defaultFoot},
        };
        for (const ProhibitCase& p : cases) {
            // The block is built here and not through f.tag because it is needed again, for the
            // trace and for the comparison with the carried block.
            CScriptBlock block = makeBlock("prohibit", p.attributes, 2);
            SCOPED_TRACE(block.toTagText());
            f.core->executeTag(false, block);
            EXPECT_EQ(sorted(f.layer().getHeadProhibited()), p.head);
            EXPECT_EQ(sorted(f.layer().getEndProhibited()), p.foot);
            // Each prohibit replaces the one carried before it. The block is carried with its
            // attributes as written, not with the sets worked out from them.
            EXPECT_EQ(f.data().pendingProhibitBlocks[""].getAttributes(), block.getAttributes());
        }
        // The page record grows by one block for each case, even though just the last one is
        // carried.
        EXPECT_EQ(f.page("").size(), std::size(cases));
    }
}

// Characters of "pair" are taken two at a time as opening and closing, so three characters give
// one pair and a single one gives none. "range" takes the leading integer, sign included, and is 0
// when absent. A flag given as an empty string is on; "0" or a missing attribute leaves it off.
TEST(IndentTag, PairsFlagsAndRange)
{
    struct IndentCase {
        const char* name;
        AttributeList attributes;
        std::map<std::string, std::string> pairs;
        int32_t range;
        bool logical;
        bool nest;
    };
    CharsetScope scope(CHARSET_UTF8);
    // In the cut tail case the last two bytes start a three-byte UTF-8 character whose third byte
    // is missing. They must not be taken for a pair of their own.
    const IndentCase cases[] = {
        {"two pairs", {{"pair", "「」（）"}}, {{"「", "」"}, {"（", "）"}}, 0, false, false},
        {"odd pair drops the last", {{"pair", "「」（"}}, {{"「", "」"}}, 0, false, false},
        {"a single character", {{"pair", "「"}}, {}, 0, false, false},
        {"ASCII and a cut tail", {{"pair", "()\xE3\x80"}}, {{"(", ")"}}, 0, false, false},
        {"flags on", {{"pair", "()"}, {"nest", "1"}, {"logicalrange", ""}, {"range", "12abc"}}, {{"(", ")"}}, 12,
         true, true},
        {"flags 0", {{"pair", "()"}, {"nest", "0"}, {"logicalrange", "0"}, {"range", "-3"}}, {{"(", ")"}}, -3, false,
         false},
    };
    for (const IndentCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        f.tag("indent", c.attributes);
        const CObservedTextLayer& layer = f.observed();
        using Pairs = std::map<std::string, std::string>;
        // The layer's pairs are copied into a std::map, so their order in the layer doesn't
        // matter.
        EXPECT_EQ(Pairs(layer.indentPairs().begin(), layer.indentPairs().end()), c.pairs);
        EXPECT_EQ(layer.indentRange(), c.range);
        EXPECT_EQ(layer.logicalRange(), c.logical);
        EXPECT_EQ(layer.nest(), c.nest);
        EXPECT_EQ(f.page(""), std::vector<std::string>{"indent"});
        EXPECT_EQ(f.data().pendingIndentBlocks[""].getName(), "indent");
    }
}

// Starting from depth 2, "unindent" 1 closes one indent and leaves 1, and -1 closes them all and
// leaves 0. A missing attribute and 0 both leave the depth at 2.
TEST(IndentmodifyTag, ClosesIndentsAndIsRecorded)
{
    CharsetScope scope(CHARSET_UTF8);
    struct ModifyCase {
        AttributeList attributes;
        int depth;
    } cases[] = {{{{"unindent", "1"}}, 1}, {{{"unindent", "-1"}}, 0}, {{}, 2}, {{{"unindent", "0"}}, 2}};
    for (const ModifyCase& c : cases) {
        TextFixture f;
        // With nest on, the second opening bracket of the text indents again inside the first,
        // which gives two levels to close.
        f.tag("indent", {{"pair", "「」"}, {"nest", "1"}});
        f.layer().addText("「a「b", nullptr);
        // The depths expected below hold only if both indents are really open at this point.
        ASSERT_EQ(f.layer().getIndentDepth(), 2);
        f.tag("indentmodify", c.attributes);
        EXPECT_EQ(f.layer().getIndentDepth(), c.depth);
        EXPECT_EQ(f.page(""), (std::vector<std::string>{"indent", "indentmodify"}));
        // The modification belongs to the page it was made on: it goes into the page record, while
        // the block for the next page remains the indent itself.
        EXPECT_EQ(f.data().pendingIndentBlocks[""].getName(), "indent") << "indentmodify is not carried";
    }
}

// In Shift_JIS the second byte of both Japanese characters is 0x5C, the ASCII backslash. They must
// be split as whole characters and not byte by byte, and the same four characters have to come out
// in either charset.
TEST(WordpartsTag, CharactersIntoTheSet)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        CharsetScope scope(charset);
        TextFixture f;
        const std::string parts = f.core->fromUtf8("ソ表ab");
        f.tag("wordparts", {{"parts", parts}});
        std::set<std::string> expected{f.core->fromUtf8("ソ"), f.core->fromUtf8("表"), "a", "b"};
        EXPECT_EQ(sorted(f.observed().wordParts()), expected);
        // Without "parts" the set is emptied, not left as it was, and this tag is recorded too.
        f.tag("wordparts");
        EXPECT_TRUE(f.observed().wordParts().empty());
        EXPECT_EQ(f.page(""), (std::vector<std::string>{"wordparts", "wordparts"}));
    }
}

// A replayed tag still acts on the layer and the core, but leaves the page record and the carried
// blocks alone. Otherwise a load would write the page it is restoring a second time.
TEST(LayoutTags, ReplayRecordsNothing)
{
    TextFixture f;
    // All tags get the same attributes, and the checks look at the ones that matter to them. The
    // list ends with an unclosed "ruby", so rubyOpen at the end shows that replay did take effect.
    for (const char* tag : {"prohibit", "indent", "indentmodify", "wordparts", "ruby", "/ruby", "ruby"})
        f.tag(tag, {{"head", "x"}, {"parts", "y"}, {"text", "r"}}, true);
    EXPECT_TRUE(f.page("").empty());
    EXPECT_TRUE(f.data().pendingProhibitBlocks.empty());
    EXPECT_TRUE(f.data().pendingIndentBlocks.empty());
    EXPECT_EQ(sorted(f.layer().getHeadProhibited()), std::set<std::string>{"x"});
    EXPECT_TRUE(f.core->rubyOpen);
}

// What the page's turn does with the carried blocks, as "rp" does it.
void turnPage(TextFixture& f)
{
    CSaveData& data = f.data();
    // The record of the finished page goes first; from here on, only the carried blocks can bring
    // its layout settings back.
    data.pageRecords[""].clear();
    // The pairs hold pointers, so the assignments and erasures below reach the maps in the save
    // data and not copies of them.
    for (auto [page, pending] : {std::pair{&data.pageProhibitBlocks, &data.pendingProhibitBlocks},
                                 std::pair{&data.pageIndentBlocks, &data.pendingIndentBlocks}}) {
        auto set = pending->find("");
        // When nothing was set during the page, the block already in force stays in the page's
        // map, so a setting lasts over any number of pages until another replaces it.
        if (set != pending->end()) {
            (*page)[""] = set->second;
            pending->erase(set);
        }
    }
    // Takes the old text off the layer, so what is shown afterwards belongs to the new page.
    f.layer().clear();
}

// Indent and wordparts share one carried slot for the layer, and the later tag takes it from the
// earlier. Prohibit has a slot of its own. While the page lasts, the page record still restores
// all three.
TEST(LayoutTags, IndentThenWordpartsCarriesOnlyTheWordParts)
{
    CharsetScope scope(CHARSET_UTF8);
    TextFixture f;
    f.tag("prohibit", {{"head", "!"}});
    f.tag("indent", {{"pair", "「」"}});
    f.tag("wordparts", {{"parts", "ab"}});
    EXPECT_EQ(f.page(""), (std::vector<std::string>{"prohibit", "indent", "wordparts"}));
    // The wordparts block has pushed the indent out of the shared slot.
    EXPECT_EQ(f.data().pendingIndentBlocks[""].getName(), "wordparts");

    // Saved on the page: both come back with the page record.
    f.saveAndLoad();
    EXPECT_EQ(f.observed().indentPairs().size(), 1u);
    EXPECT_EQ(sorted(f.observed().wordParts()), (std::set<std::string>{"a", "b"}));

    // Saved on the next page: the carried block alone.
    turnPage(f);
    // The page record is empty now, so whatever the load brings back has come from the two page
    // block maps.
    f.saveAndLoad();
    EXPECT_TRUE(f.observed().indentPairs().empty());
    EXPECT_EQ(sorted(f.observed().wordParts()), (std::set<std::string>{"a", "b"}));
    // The prohibit block survived the turn, as the tags after it use the other slot.
    EXPECT_EQ(sorted(f.layer().getHeadProhibited()), std::set<std::string>{"!"});
    // Applying the carried blocks during the load must not add them to the new page's record.
    EXPECT_TRUE(f.page("").empty());
}

// ---- ruby

TEST(RubyTags, BaseAndRubyAreOneUnit)
{
    CharsetScope scope(CHARSET_UTF8);
    TextFixture f;
    f.tag("ruby", {{"text", "かんじ"}});
    EXPECT_TRUE(f.core->rubyOpen);
    // What "print" collects while the ruby is open.
    f.core->rubyBase = "漢字";
    f.tag("/ruby");
    EXPECT_FALSE(f.core->rubyOpen);
    // A unit is shown as the number of its base characters, "r" and the number of its ruby
    // characters: two kanji under three kana give "2r3".
    EXPECT_EQ(f.lines(), std::vector<std::string>{"2r3"});
    EXPECT_EQ(f.page(""), (std::vector<std::string>{"ruby", "/ruby"}));
}

// The second tag changes neither the text nor the base of the open ruby, so a later close still
// completes the first one. It is recorded all the same, unlike a close without a partner.
TEST(RubyTags, ANestedRubyIsReportedAndRecorded)
{
    TextFixture f;
    f.tag("ruby", {{"text", "first"}});
    f.core->rubyBase = "ab";
    f.tag("ruby", {{"text", "second"}});
    EXPECT_TRUE(f.core->rubyOpen);
    EXPECT_EQ(f.core->rubyText, "first");
    EXPECT_EQ(f.core->rubyBase, "ab");
    EXPECT_EQ(f.page(""), (std::vector<std::string>{"ruby", "ruby"}));
    EXPECT_NE(f.takeOutput().find("rubyタグは二重にできません。"), std::string::npos);
}

// Here the refusal comes with no record, and the layer still has its one empty line.
TEST(RubyTags, ACloseAloneIsReportedAndNotRecorded)
{
    TextFixture f;
    f.tag("/ruby");
    EXPECT_TRUE(f.page("").empty());
    EXPECT_EQ(f.lines(), std::vector<std::string>{""});
    EXPECT_NE(f.takeOutput().find("対になるrubyタグが見つかりません。"), std::string::npos);
}

// One box and style for the unit "abc" with the ruby "r", and what must be left after its closing
// tag. With textFirst a character and a line break come before the unit. "reserved" lists the tags
// queued for later, and a null notice means that nothing may be printed.
struct OverflowCase {
    const char* name;
    // The box in lines of the default style and in characters.
    float lines;
    float characters;
    bool textFirst;
    int32_t overflow;
    std::vector<std::string> reserved;
    bool rubyOpen;
    std::vector<std::string> page;
    std::vector<std::string> shown;
    const char* notice;
    int32_t overflowed;
};

TEST(RubyTags, UnitsThatDoNotFit)
{
    // The first notice is for a unit that would fit on an empty page, the second for one that
    // would not fit even there. Both end with the base text.
    const char* const FULL = "メッセージレイヤーがあふれました。(abc)";
    const char* const DROPPED = "このシナリオブロックは単体で一行に収まらないため無視されます。(abc)";
    // In a box of 1.5 lines the "x" takes the first line and the unit would need a second, so the
    // page is full. Overflow 0 then queues "@", "rp" and the close, and keeps the ruby open;
    // overflow 1 queues nothing and closes it. At 2.5 characters the box is 25 pixels wide and
    // "abc" needs 30, so a new page would not help: the unit is dropped and s.overflowed stays 0.
    const OverflowCase cases[] = {
        {"fits", 2, 10, true, 0, {}, false, {"ruby", "/ruby"}, {"1", "3r1"}, nullptr, 0},
        {"full page, overflow 0", 1.5f, 10, true, 0, {"@", "rp", "/ruby"}, true, {"ruby"}, {"1"}, FULL, 1},
        {"full page, overflow 1", 1.5f, 10, true, 1, {}, false, {"ruby", "/ruby"}, {"1"}, FULL, 1},
        {"wider than a line", 2, 2.5f, false, 0, {}, false, {"ruby", "/ruby"}, {""}, DROPPED, 0},
        {"lower than an empty page", 0.5f, 10, false, 0, {}, false, {"ruby", "/ruby"}, {""}, DROPPED, 0},
    };
    for (const OverflowCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        f.core->debugLevel = 2;
        CTextLayer::CProperty& box = f.layer().getProperty();
        // The height is a multiple of the layer's own line height, so the cases hold whatever that
        // height is in pixels.
        box.height = CTextLayer::lineHeight(box) * c.lines;
        box.width = 10 * c.characters;
        f.core->fontStacks[""].back().overflow = c.overflow;
        if (c.textFirst) {
            f.layer().addText("x", nullptr);
            f.layer().newLine(false);
        }
        f.tag("ruby", {{"text", "r"}});
        f.core->rubyBase = "abc";
        f.tag("/ruby", {}, false, 9);
        EXPECT_EQ(f.reserved(), c.reserved);
        EXPECT_EQ(f.core->rubyOpen, c.rubyOpen);
        EXPECT_EQ(f.page(""), c.page);
        std::vector<std::string> shown = f.lines();
        // Drops the empty lines after the first, such as the one newLine opened for a unit that
        // didn't fit: {"1", ""} becomes {"1"}. The first line stays even when empty, because an
        // empty layer is shown as {""}.
        shown.erase(std::remove(shown.begin() + 1, shown.end(), ""), shown.end());
        EXPECT_EQ(shown, c.shown);
        std::string out = f.takeOutput();
        if (c.notice) {
            EXPECT_NE(out.find(std::string("main.iet(9): [/ruby] ") + c.notice + "\n"), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        EXPECT_EQ(f.vars().getInt("s.overflowed"), c.overflowed);
        // The queued close keeps its line number, so anything it reports on the next page still
        // points to the right place in the scenario.
        if (!c.reserved.empty()) {
            EXPECT_EQ(f.core->caret.reservedTags.back().getLine(), 9);
        }
    }
}

// Follows an overflowing unit over the page turn. Its text and base stay in the core while the
// ruby is open, which lets the queued close place the whole unit later on its own.
TEST(RubyTags, AnOverflowingUnitReappearsWholeOnTheNextPage)
{
    CharsetScope scope(CHARSET_UTF8);
    TextFixture f;
    CTextLayer::CProperty& box = f.layer().getProperty();
    box.height = CTextLayer::lineHeight(box) * 1.5f;
    f.layer().addText("x", nullptr);
    f.layer().newLine(false);
    f.tag("ruby", {{"text", "かんじ"}});
    f.core->rubyBase = "漢字";
    f.tag("/ruby");
    // Also guards the call of back() below, which needs a queue that isn't empty.
    ASSERT_EQ(f.reserved(), (std::vector<std::string>{"@", "rp", "/ruby"}));

    // The click and the page turn, then the queued unit.
    CScriptBlock again = f.core->caret.reservedTags.back();
    f.core->caret.reservedTags.clear();
    turnPage(f);
    f.core->executeTag(false, again);
    EXPECT_FALSE(f.core->rubyOpen);
    EXPECT_EQ(f.lines(), std::vector<std::string>{"2r3"});
    // The page opens the ruby again, so that a load shows it.
    ASSERT_EQ(f.page(""), (std::vector<std::string>{"ruby", "print", "/ruby"}));
    // The turn wiped the first "ruby" with the old page's record, and a close alone would be
    // refused on load. So the opening tag and the base are written anew from the state kept in the
    // core.
    EXPECT_EQ(f.data().pageRecords[""][0].getAttribute("text"), "かんじ");
    EXPECT_EQ(f.data().pageRecords[""][1].getAttribute("data"), "漢字");
}

// The base text is in the charset of the round, while the expected output is the same UTF-8 text
// in both rounds. The cases share one fixture, so each setUp has to undo whatever the one before
// left in its way.
TEST(RubyTags, ErrorTextsInBothCharsets)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        CharsetScope scope(charset);
        TextFixture f;
        const std::string base = f.core->fromUtf8("漢字");
        struct TextCase {
            std::function<void()> setUp;
            const char* tag;
            std::string message;
        } cases[] = {
            {[&] { f.core->rubyOpen = true; }, "ruby", "rubyタグは二重にできません。"},
            {[&] { f.core->rubyOpen = false; }, "/ruby", "対になるrubyタグが見つかりません。"},
            {[&] {
                 f.core->rubyOpen = true;
                 f.core->rubyBase = base;
                 // 15 pixels hold one character of 10 pixels but not the two of the base.
                 f.layer().getProperty().width = 15;
             },
             "/ruby", "このシナリオブロックは単体で一行に収まらないため無視されます。(漢字)"},
            {[&] {
                 f.core->rubyOpen = true;
                 f.core->rubyBase = base;
                 CTextLayer::CProperty& box = f.layer().getProperty();
                 // Takes back the narrow width of the case before; with it the unit would be
                 // dropped as too wide instead of overflowing the page.
                 box.width = 640;
                 box.height = CTextLayer::lineHeight(box) * 1.5f;
                 // The layer must be empty before "x" fills the first line, so that it is the
                 // second line which lacks room in a box of 1.5 lines.
                 f.layer().clear();
                 f.layer().addText("x", nullptr);
                 f.layer().newLine(false);
             },
             "/ruby", "メッセージレイヤーがあふれました。(漢字)"},
        };
        f.core->debugLevel = 2;
        for (const TextCase& c : cases) {
            SCOPED_TRACE(std::string(c.tag) + " charset " + std::to_string(charset));
            c.setUp();
            CScriptBlock block(c.tag, 8);
            // Converting one side to std::string compares the characters; two const char* would
            // compare addresses.
            if (c.tag == std::string("ruby"))
                f.core->tagRuby(block, false);
            else
                f.core->tagCloseRuby(block, false);
            // The whole output is compared, so a second notice or one left over from an earlier
            // case would fail here.
            EXPECT_EQ(f.takeOutput(), "main.iet(8): [" + std::string(c.tag) + "] " + c.message + "\n");
        }
    }
}

} // namespace
