// The link tags: what a link is begun with, where its click leads (also
// after a load), colour and plain types, and switching links on and off.

#include "tests/core/tags/MessageLayerSupport.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

using Strings = std::vector<std::string>;

std::map<std::string, std::string> linkFiles()
{
    CBinaryScenario main;
    main.block("probe", 1, {{"at", "start"}}).block("@", 2).label("yes").block("probe", 4, {{"at", "yes"}});
    main.block("stop", 5);
    CBinaryScenario other;
    other.block("probe", 1, {{"at", "other"}}).label("yes").block("probe", 3, {{"at", "other yes"}});
    return {{"main.iet", main.bytes()}, {"other.iet", other.bytes()}};
}

struct LinkFixture : MessageFixture {
    LinkFixture() : MessageFixture(10, 2, linkFiles()) { probe.install(*core); }
    // Where a jump to the label of the file leaves the caret, from a
    // fixture of its own.
    static std::pair<std::string, int32_t> jumpTarget(const std::string& file, const std::string& label)
    {
        LinkFixture direct;
        // The expected position comes from a real jump, so the tests hold no block index of their
        // own and a click has to land exactly where the jump tag does.
        direct.tag("jump", {{"file", file}, {"label", label}});
        return {direct.core->caret.file, direct.core->caret.index};
    }
    std::pair<std::string, int32_t> position() const { return {core->caret.file, core->caret.index}; }
    CTagProbe probe;
};

// The tag fills in the caret's file when the link names none, and writes it into the recorded
// block. That block can then be replayed while the caret stands in another file and still lead to
// the same place.
TEST(LinkTags, ALinkWithoutAFileLeadsIntoTheFileThatHoldsIt)
{
    LinkFixture f;
    f.core->caret.file = "main.iet";
    f.tag("link", {{"label", "yes"}});
    f.tag("print", {{"data", "Yes"}});
    f.tag("/link", {});
    auto& record = f.core->saveData->pageRecords[""];
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0].getName(), "link");
    // The tag was given no "file"; this one was added before the block was recorded.
    EXPECT_EQ(record[0].getAttribute("file"), "main.iet");
    EXPECT_EQ(record[2].getName(), "/link");
    ASSERT_EQ(f.layer->links.size(), 1u);
    EXPECT_FALSE(f.layer->links[0].colored);
    EXPECT_FALSE(f.layer->isLinkOpen());

    const auto target = LinkFixture::jumpTarget("main.iet", "yes");
    f.layer->links[0].click();
    EXPECT_EQ(f.position(), target);

    // After a load the recorded block knows its file, wherever the caret is.
    LinkFixture loaded;
    loaded.core->caret.file = "other.iet";
    // Replaying builds the link again with a working click, but must not record it, as the next
    // check shows.
    loaded.core->executeTag(true, record[0]);
    EXPECT_TRUE(loaded.core->saveData->pageRecords[""].empty());
    ASSERT_EQ(loaded.layer->links.size(), 1u);
    loaded.layer->links[0].click();
    EXPECT_EQ(loaded.position(), target);
}

// The file named by the tag wins over the caret's. With "call" set, the click also pushes a return
// frame, which holds the file the caret was in before it moved.
TEST(LinkTags, AClickCallsWhenAskedAndKeepsTheGivenFile)
{
    LinkFixture f;
    f.core->caret.file = "main.iet";
    f.tag("link", {{"file", "other.iet"}, {"label", "yes"}, {"call", "1"}});
    ASSERT_EQ(f.layer->links.size(), 1u);
    f.layer->links[0].click();
    EXPECT_EQ(f.position(), LinkFixture::jumpTarget("other.iet", "yes"));
    ASSERT_EQ(f.core->callStack.size(), 1u);
    EXPECT_EQ(f.core->callStack.back().file, "main.iet");
}

// No type and type 0 give a plain link, type 1 a coloured one and type 2 none at all. Colours are
// hex with or without 0x or 0X, in the order text, shadow, outline; one that isn't given becomes
// 0, so "ff0000" alone yields {0xFF0000, 0, 0}.
TEST(LinkTags, TheTypeChoosesHighlightColoursOrNoLink)
{
    struct Case {
        const char* name;
        Attributes attributes;
        size_t links;
        bool colored;
        std::vector<uint32_t> colors;
    } cases[] = {
        {"no type", {{"label", "yes"}}, 1, false, {}},
        {"type 0", {{"label", "yes"}, {"type", "0"}}, 1, false, {}},
        {"colour only", {{"label", "yes"}, {"type", "1"}, {"color", "ff0000"}}, 1, true, {0xFF0000, 0, 0}},
        {"all colours",
         {{"type", "1"}, {"color", "0x00ff00"}, {"shadowcolor", "123456"}, {"outlinecolor", "0XABCDEF"}},
         1,
         true,
         {0x00FF00, 0x123456, 0xABCDEF}},
        {"type 2", {{"label", "yes"}, {"type", "2"}, {"color", "ff0000"}}, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        f.tag("link", c.attributes);
        ASSERT_EQ(f.layer->links.size(), c.links);
        EXPECT_EQ(f.layer->isLinkOpen(), c.links == 1);
        // Recorded whatever the type, so a load gives the same page.
        EXPECT_EQ(f.page(), Strings{"link:"});
        if (c.links == 1) {
            EXPECT_EQ(f.layer->links[0].colored, c.colored);
            EXPECT_EQ(f.layer->links[0].colors, c.colors);
        }
        f.tag("print", {{"data", "Yes"}});
        f.tag("/link", {});
        EXPECT_FALSE(f.layer->isLinkOpen());
        // The close reaches the layer even for type 2, where no link was begun, so endLink has to
        // cope with that.
        EXPECT_EQ(f.layer->calls, Strings{"endLink"});
        EXPECT_EQ(f.page(), (Strings{"link:", "print:Yes", "/link:"}));
    }
}

// Both linkreset and linkenable end in enableLinks. Switching acts on the layer in normal running
// and in replay, and in neither case enters the page record.
TEST(LinkTags, LinksAreSwitchedOffAndOnAgainWithoutRecords)
{
    LinkFixture f;
    f.tag("link", {{"label", "yes"}});
    f.tag("/link", {});
    // Drops the "endLink" noted for the closing tag, so the list below holds the switching calls
    // alone.
    f.layer->calls.clear();
    f.tag("linkdisable", {});
    f.tag("linkreset", {});
    f.tag("linkdisable", {}, true);
    f.tag("linkenable", {}, true);
    EXPECT_EQ(f.layer->calls, (Strings{"disableLinks", "enableLinks", "disableLinks", "enableLinks"}));
    EXPECT_EQ(f.page(), (Strings{"link:", "/link:"}));
}

} // namespace
