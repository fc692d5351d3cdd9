// The message text tags over a text layer of known capacity: what a full
// page queues and records, continuation over pages, units that fit no line
// or no page, replay, rubies, debug skips, and the page end with its
// backlog entry, records and clear.

#include "tests/core/tags/MessageLayerSupport.h"

#include "core/script/CTolvaneVariables.h"
#include "text/CBackLog.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

using Strings = std::vector<std::string>;

// Fixed starts of the two notices. The log adds the affected text in brackets, such as "(56)" for
// the rest of "123456" on a page of four columns.
const std::string TOO_WIDE = "このシナリオブロックは単体で一行に収まらないため無視されます。";
const std::string OVERFLOWED = "メッセージレイヤーがあふれました。";

struct NoticeFixture : MessageFixture {
    using MessageFixture::MessageFixture;
    // Level 2 makes the notices appear in the log. The capacity test raises it after its set-up
    // print and then empties the output, so what it reads comes from the tag under test alone.
    void notices() { core->debugLevel = 2; }
};

TEST(MessageTextTags, APrintFillsThePageThenQueuesOrDropsTheRest)
{
    // With four columns, one line and the text "123456", "1234" is drawn and "56" is left over.
    // Overflow 0 queues a click wait, a page end and a print of the rest; overflow 1 drops the
    // rest. Either way s.overflowed becomes 1. A unit that fits no line is dropped without a queue
    // and leaves s.overflowed at 0, because a page break would not give it room.
    struct Case {
        const char* name;
        int columns;
        float lines;
        int32_t overflow;
        const char* before;
        const char* text;
        Strings queue;
        // A print is recorded with just the part that was placed. When nothing was, the record is
        // the empty "print:", so a used page shows "print:1234" followed by "print:".
        Strings page;
        const char* shown;
        std::string notice;
        int32_t overflowed;
    } cases[] = {
        {"fits", 10, 2, 0, "", "12345", {}, {"print:12345"}, "12345", "", 0},
        {"fills two lines", 3, 2, 0, "", "123456", {}, {"print:123456"}, "123456", "", 0},
        {"rest on the next page", 4, 1, 0, "", "123456", {"@:", "rp:", "print:56"}, {"print:1234"}, "1234",
         OVERFLOWED + "(56)", 1},
        {"rest dropped", 4, 1, 1, "", "123456", {}, {"print:1234"}, "1234", OVERFLOWED + "(56)", 1},
        {"first unit overflows a used page", 4, 1, 0, "1234", "56", {"@:", "rp:", "print:56"},
         {"print:1234", "print:"}, "1234", OVERFLOWED + "(56)", 1},
        {"first unit dropped from a used page", 4, 1, 1, "1234", "56", {}, {"print:1234", "print:"}, "1234",
         OVERFLOWED + "(56)", 1},
        {"a word wider than a line", 5, 2, 0, "", "12abcdefgh34", {}, {"print:12"}, "12",
         TOO_WIDE + "(abcdefgh34)", 0},
        {"a word wider than a line first", 5, 2, 0, "", "abcdefgh", {}, {"print:"}, "", TOO_WIDE + "(abcdefgh)", 0},
        // A box lower than one line holds nothing on any page: no page
        // break can help, with either overflow setting.
        {"a box lower than a line", 10, 0.5f, 0, "", "12", {}, {"print:"}, "", TOO_WIDE + "(12)", 0},
        {"a box lower than a line, dropping", 10, 0.5f, 1, "", "12", {}, {"print:"}, "", TOO_WIDE + "(12)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoticeFixture f(c.columns, c.lines);
        f.setOverflow(c.overflow);
        if (*c.before)
            f.tag("print", {{"data", c.before}});
        f.notices();
        f.takeOutput();
        f.tag("print", {{"data", c.text}});
        EXPECT_EQ(f.queue(), c.queue);
        EXPECT_EQ(f.page(), c.page);
        EXPECT_EQ(f.layer->shown, c.shown);
        std::string out = f.takeOutput();
        if (c.notice.empty())
            EXPECT_EQ(out, "");
        else
            EXPECT_NE(out.find(c.notice), std::string::npos) << out;
        EXPECT_EQ(f.vars().getInt("s.overflowed"), c.overflowed);
    }
}

TEST(MessageTextTags, TheNoticesAreLoggedWithTheirExactTextsInBothCharsets)
{
    struct Case {
        int columns;
        float lines;
        const char* text;
        std::string message;
    } cases[] = {
        {5, 2, "12abcdefgh", TOO_WIDE + "(abcdefgh)"},
        {10, 0.5f, "12", TOO_WIDE + "(12)"},
        {4, 1, "123456", OVERFLOWED + "(56)"},
    };
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        CharsetScope scope(charset);
        for (const Case& c : cases) {
            NoticeFixture f(c.columns, c.lines);
            f.notices();
            f.takeOutput();
            CScriptBlock block = makeBlock("print", {{"data", c.text}}, 4);
            SCOPED_TRACE(block.toTagText() + " charset " + std::to_string(charset));
            f.core->dispatchTag(false, block);
            EXPECT_EQ(f.takeOutput(), "main.iet(4): " + block.toTagText() + " " + c.message + "\n");
        }
    }
}

// The runner's part: the click wait passes, the page ends, the rest is
// printed again.
void runQueue(MessageFixture& f)
{
    while (!f.core->caret.reservedTags.empty()) {
        // Copied and popped before it runs, because a print that overflows reserves tags of its
        // own while it executes. The loop ends once a print fits its page.
        CScriptBlock next = f.core->caret.reservedTags.front();
        f.core->caret.reservedTags.pop_front();
        if (next.getName() != "@")
            f.core->executeTag(false, next);
    }
}

TEST(MessageTextTags, TextLongerThanTwoPagesContinuesTwice)
{
    MessageFixture f(2, 1);
    f.tag("print", {{"data", "123456"}});
    EXPECT_EQ(f.queue(), (Strings{"@:", "rp:", "print:3456"}));
    EXPECT_EQ(f.layer->shown, "12");
    // Copied now because the pops below remove it. The page end runs on its own first, to show
    // that it empties the page record. The saved print is taken off the queue before it runs, so
    // the queue checked afterwards holds only what that print reserved.
    CScriptBlock first = f.core->caret.reservedTags[2];
    f.core->caret.reservedTags.pop_front();
    f.core->executeTag(false, f.core->caret.reservedTags.front());
    f.core->caret.reservedTags.pop_front();
    EXPECT_EQ(f.page(), Strings{});
    f.core->caret.reservedTags.pop_front();
    f.core->executeTag(false, first);
    EXPECT_EQ(f.layer->shown, "34");
    EXPECT_EQ(f.queue(), (Strings{"@:", "rp:", "print:56"}));
    EXPECT_EQ(f.page(), Strings{"print:34"});
    runQueue(f);
    EXPECT_EQ(f.layer->shown, "56");
    EXPECT_EQ(f.page(), Strings{"print:56"});
    // Each finished page went to the backlog whole.
    EXPECT_EQ(f.backlog->firstTexts(), (Strings{"12", "34"}));
}

TEST(MessageTextTags, ReplayDrawsAndQueuesButRecordsNothing)
{
    MessageFixture f(4, 1);
    // The last argument marks a replay: the text is drawn and its rest is queued as usual, but
    // neither the page record nor the backlog may grow.
    f.tag("print", {{"data", "123456"}}, true);
    EXPECT_EQ(f.queue(), (Strings{"@:", "rp:", "print:56"}));
    EXPECT_EQ(f.page(), Strings{});
    EXPECT_EQ(f.layer->shown, "1234");
    for (const char* tag : {"rt", "rp", "print"})
        f.tag(tag, {{"data", "1"}}, true);
    EXPECT_EQ(f.page(), Strings{});
    EXPECT_TRUE(f.backlog->added.empty());
}

TEST(MessageTextTags, ATextThatFitsNoPageEndsWhileSkipping)
{
    CBinaryScenario main;
    main.block("print", 1, {{"data", "12"}}).block("probe", 2).block("stop", 3);
    // The box is half a line high, so "12" fits on no page. If the text were queued again, each
    // skipped page would print and queue it once more and the probe would never be reached.
    MessageFixture f(10, 0.5f, {{"main.iet", main.bytes()}});
    CTagProbe probe;
    probe.install(*f.core);
    f.core->skipUnread = true;
    f.core->setCommandSkip(true, true);
    ASSERT_TRUE(f.core->isSkipping());
    CFrameDriver frames;
    // The limit of 20 frames turns such an endless repeat into a failed check instead of a hang.
    for (int i = 0; i < 20 && probe.hits.empty(); ++i)
        frames.frame(*f.core, 16);
    EXPECT_EQ(probe.hits.size(), 1u);
    EXPECT_TRUE(f.core->caret.reservedTags.empty());
}

TEST(MessageTextTags, TextInsideARubyAndDuringADebugSkipIsRecordedNotDrawn)
{
    MessageFixture f;
    // While a ruby is open, printed text gathers in rubyBase instead of reaching the layer. A
    // replay still adds to it, giving "12345", yet leaves the page record at two entries.
    f.core->rubyOpen = true;
    f.tag("print", {{"data", "12"}});
    f.tag("print", {{"data", "34"}});
    EXPECT_EQ(f.core->rubyBase, "1234");
    EXPECT_EQ(f.layer->shown, "");
    EXPECT_EQ(f.page(), (Strings{"print:12", "print:34"}));
    f.tag("print", {{"data", "5"}}, true);
    EXPECT_EQ(f.core->rubyBase, "12345");
    EXPECT_EQ(f.page().size(), 2u);

    f.core->rubyOpen = false;
    // A target other than 0 keeps text off the layer but in the page record. After the reset to 0
    // the layer shows "89" only; "67" is not drawn later.
    f.core->debugSkipTarget = 40;
    f.tag("print", {{"data", "67"}});
    EXPECT_EQ(f.layer->shown, "");
    EXPECT_EQ(f.page(), (Strings{"print:12", "print:34", "print:67"}));
    f.core->debugSkipTarget = 0;
    f.tag("print", {{"data", "89"}});
    EXPECT_EQ(f.layer->shown, "89");
}

TEST(MessageTextTags, OverflowedStaysSetUntilAScriptResetsIt)
{
    MessageFixture f(2, 1);
    // Two columns take "12" and "3" overflows, which sets the variable. Later prints that fit do
    // not clear it. After the script's 0, "2" joins "1" on the same two-column page, so nothing
    // sets it again.
    f.tag("print", {{"data", "123"}});
    EXPECT_EQ(f.vars().getInt("s.overflowed"), 1);
    runQueue(f);
    f.tag("rp", {});
    f.tag("print", {{"data", "1"}});
    EXPECT_EQ(f.vars().getInt("s.overflowed"), 1);
    f.vars().setInt("s.overflowed", 0);
    f.tag("print", {{"data", "2"}});
    EXPECT_EQ(f.vars().getInt("s.overflowed"), 0);
}

TEST(MessageTextTags, ALineBreakIsRecordedAndMayOmitABlankLine)
{
    MessageFixture f(10, 3);
    f.tag("print", {{"data", "1"}});
    f.tag("rt", {});
    // This break finds the line still blank and adds none, so "1" and "2" stand on two lines. With
    // 0 both later breaks count and the total reaches four. The page record keeps all four "rt"
    // tags, including the one without effect.
    f.tag("rt", {{"omitblankline", "1"}});
    f.tag("print", {{"data", "2"}});
    EXPECT_EQ(f.layer->getLines().size(), 2u);
    f.tag("rt", {{"omitblankline", "0"}});
    f.tag("rt", {{"omitblankline", "0"}});
    EXPECT_EQ(f.layer->getLines().size(), 4u);
    EXPECT_EQ(f.page(), (Strings{"print:1", "rt:", "rt:", "print:2", "rt:", "rt:"}));
}

struct PageEndFixture : MessageFixture {
    PageEndFixture()
    {
        tag("print", {{"data", "12"}});
        CSaveData& save = *core->saveData;
        // The pending blocks wait for the next page. "wordparts" must replace the "indent" already
        // stored for this page, which is how expectPageMoved tells a moved record from a stale
        // one; size 31 does the same for the font.
        save.pendingProhibitBlocks[""] = CScriptBlock("prohibit", "head", "a", 1);
        save.pendingIndentBlocks[""] = CScriptBlock("wordparts", "parts", "b", 2);
        save.pageIndentBlocks[""] = CScriptBlock("indent", "pair", "()", 3);
        core->fontStacks[""].back().size = 31;
        vars().setString("s.backlog.annotation", "chapter 1");
    }
    void expectPageMoved()
    {
        CSaveData& save = *core->saveData;
        EXPECT_EQ(page(), Strings{});
        ASSERT_EQ(save.pageFontStacks[""].size(), 1u);
        EXPECT_EQ(save.pageFontStacks[""].back().size, 31);
        EXPECT_EQ(save.pageProhibitBlocks[""].getAttribute("head"), "a");
        EXPECT_EQ(save.pageIndentBlocks[""].getName(), "wordparts");
        EXPECT_TRUE(save.pendingProhibitBlocks.empty());
        EXPECT_TRUE(save.pendingIndentBlocks.empty());
    }
};

TEST(MessageTextTags, APageEndsIntoTheBacklogWithItsStartFontsAndRecord)
{
    PageEndFixture f;
    // The page began with the default font; the size came later.
    f.core->saveData->pageFontStacks[""] = {CFontProperty()};
    f.core->backlogIncludeFont = false;
    f.tag("rp", {});
    ASSERT_EQ(f.backlog->added.size(), 1u);
    const CCapturingBackLog::CPageCall& call = f.backlog->added[0];
    EXPECT_EQ(call.layer, f.layer.get());
    EXPECT_EQ(f.backlog->firstTexts(), Strings{"12"});
    EXPECT_EQ(call.blocks.size(), 1u);
    ASSERT_EQ(call.fonts.size(), 1u);
    // The entry gets the font the finished page began with, not the current 31, which becomes the
    // start font of the next page. The fonts therefore have to be taken for the backlog before the
    // page records are replaced.
    EXPECT_EQ(call.fonts[0].size, CFontProperty().size);
    EXPECT_FALSE(call.includeFonts);
    EXPECT_EQ(call.annotation, "chapter 1");
    f.expectPageMoved();
    EXPECT_EQ(f.layer->shown, "");
}

TEST(MessageTextTags, APageKeptOutOfTheBacklogStillMovesItsRecords)
{
    for (const char* value : {"0", "1", "absent, writing off"}) {
        SCOPED_TRACE(value);
        PageEndFixture f;
        // The third value is only a label: being longer than one character, it stands for a tag
        // without the attribute, where backlogWrite decides.
        bool absent = std::string(value).size() > 1;
        if (absent) {
            f.core->backlogWrite = false;
            f.tag("rp", {});
        } else {
            f.tag("rp", {{"backlog", value}});
        }
        EXPECT_EQ(f.backlog->added.size(), std::string(value) == "1" ? 1u : 0u);
        f.expectPageMoved();
    }
}

TEST(MessageTextTags, SkippingClearsAtOnceElseTheOutEffectRuns)
{
    CTextLayer::TweenList out(1);
    out[0].param = 2;
    out[0].diff = -1;
    out[0].out = true;
    out[0].time = 500;
    for (bool skipping : {false, true}) {
        SCOPED_TRACE(skipping);
        MessageFixture f;
        f.core->textTweensOut[""] = out;
        f.tag("print", {{"data", "12"}});
        f.core->skipUnread = true;
        f.core->setCommandSkip(skipping, true);
        // The clears among the calls (a clear switches the links off too).
        auto clears = [&f] {
            Strings out;
            for (const std::string& call : f.layer->calls)
                if (call.rfind("clear", 0) == 0)
                    out.push_back(call);
            // Emptied after each look, so the second count covers only the replayed page end.
            f.layer->calls.clear();
            return out;
        };
        f.tag("rp", {});
        EXPECT_EQ(clears(), Strings{skipping ? "clear" : "clearText 1"});
        // No frame runs here, so the out effect with its time of 500 is still going unless
        // skipping replaced it with a plain clear.
        EXPECT_EQ(f.layer->isTextClearTweenFinished(), skipping);
        f.tag("rp", {}, true);
        EXPECT_EQ(clears().size(), 1u);
    }
}

} // namespace
