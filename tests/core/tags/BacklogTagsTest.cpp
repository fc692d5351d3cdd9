// The backlog tags against a recording backlog: permissions, fonts, the
// backlog's message layer, indicator and hidden layers, clearing, binding
// into the tree, queries and margins.

#include "tests/core/tags/TagTestSupport.h"

#include "graphics/CTolvaneLayer.h"
#include "text/CBackLog.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// Records what the tags ask of the backlog beyond its fields.
class CRecordingBackLog : public CBackLog {
public:
    using CBackLog::CBackLog;
    // Counts the call and still hands it on, so the backlog behaves as it would without the
    // counter.
    void releasePageLayers() override
    {
        ++releases;
        CBackLog::releasePageLayers();
    }
    int releases = 0;
};

// Puts a counting backlog in the core's place and keeps a pointer to the same object, so tests can
// set its fields directly and see what the tags did to them.
struct BacklogFixture : TagFixture {
    BacklogFixture()
    {
        log = std::make_shared<CRecordingBackLog>(core->stage);
        core->backlog = log;
    }
    // The three lists run in step: entry i of each belongs to page i. A page added to only one of
    // them would break that match. Numbering starts at 0 on each call, so notes and offsets repeat
    // unless the lists were emptied before.
    void addPages(size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            CBackLog::CPage page;
            page.annotation = "note" + std::to_string(i);
            // The fraction is there to show rounding: page 2 sits at 21.5.
            page.y = 10.75f * static_cast<float>(i);
            log->pages.push_back(page);
            log->pageFontStacks.emplace_back();
            log->pageBlocks.push_back({CScriptBlock("print", "data", "p" + std::to_string(i), 1)});
        }
    }
    // True only when all three lists are empty, so a clear that forgets one of them is noticed.
    bool empty() const { return log->pages.empty() && log->pageFontStacks.empty() && log->pageBlocks.empty(); }
    std::shared_ptr<CRecordingBackLog> log;
};

TEST(BacklogTags, TheBacklogTagConfiguresTheMode)
{
    BacklogFixture f;
    CTolvane& core = *f.core;
    f.run("backlog", {{"hide", "message0,ui.frame"}, {"layer", "ui.icon"}});
    EXPECT_TRUE(core.backlogAllowed);
    EXPECT_EQ(core.backlogHideLayers, (std::set<std::string>{"message0", "ui.frame"}));
    EXPECT_TRUE(core.backlogIcons[""].shown);
    EXPECT_EQ(core.backlogIcons[""].layer, "ui.icon");
    f.run("backlog", {{"allow", "0"}, {"includefont", "0"}});
    EXPECT_FALSE(core.backlogAllowed);
    EXPECT_FALSE(core.backlogIncludeFont);
    // Turning the backlog off hides the icon but keeps the name of its layer, as the next check
    // shows.
    EXPECT_FALSE(core.backlogIcons[""].shown);
    EXPECT_EQ(core.backlogIcons[""].layer, "ui.icon");
    // A tag without hide leaves the earlier set of two names alone.
    EXPECT_EQ(core.backlogHideLayers.size(), 2u);
    // An empty value switches font recording on here.
    f.run("backlog", {{"includefont", ""}});
    EXPECT_TRUE(core.backlogIncludeFont);

    f.run("writebacklog", {{"mode", "1"}});
    EXPECT_TRUE(core.backlogWrite);
    // Without a mode the tag switches writing off.
    f.run("writebacklog", {});
    EXPECT_FALSE(core.backlogWrite);
}

TEST(BacklogTags, ANewBacklogMessageLayerIsMadeOnceAndTheCurrentOneStays)
{
    // A stage that records its message-layer changes.
    class CRecordingStage : public CStage {
    public:
        using CStage::CStage;
        // Notes the request in place of the real change. The entry it makes in messageLayers is
        // what lets the second tag find the layer already there.
        void changeMessageLayer(const std::string& name, int layered) override
        {
            changes.emplace_back(name, layered);
            messageLayers[name];
        }
        std::vector<std::pair<std::string, int>> changes;
    };
    BacklogFixture f;
    auto stage = std::make_shared<CRecordingStage>(nullptr);
    // The root is taken over from the old stage, so this must come before the core's stage is
    // replaced.
    stage->rootLayer = f.core->stage->rootLayer;
    f.core->stage = stage;
    f.core->currentMessageLayer = "message0";
    f.run("backlog", {{"messagelayer", "pages"}});
    f.run("backlog", {{"messagelayer", "pages"}});
    EXPECT_EQ(f.core->backlogName, "pages");
    // One change makes the new layer and the next returns to message0. The second tag adds no
    // further pair.
    EXPECT_EQ(stage->changes, (std::vector<std::pair<std::string, int>>{{"pages", 0}, {"message0", 0}}));
}

TEST(BacklogTags, ClearingEmptiesAllThreeListsUnlessBacklogLayerShowsAPage)
{
    BacklogFixture f;
    f.addPages(3);
    f.run("backlog", {{"clear", "0"}});
    EXPECT_EQ(f.log->pages.size(), 3u);
    // From 0 up the field names a page on display, and then backloglayer leaves the lists alone.
    // At -1 nothing is shown.
    f.log->firstDisplayedPage = 1;
    f.run("backloglayer", {{"clear", "1"}});
    EXPECT_EQ(f.log->pages.size(), 3u);
    f.log->firstDisplayedPage = -1;
    // Here the value does not count: even "0" clears, whereas the backlog tag took "0" as a no.
    f.run("backloglayer", {{"clear", "0"}});
    EXPECT_TRUE(f.empty());
    f.addPages(2);
    // The backlog tag does not look at the displayed page and clears even while one is shown.
    f.log->firstDisplayedPage = 0;
    f.run("backlog", {{"clear", "1"}});
    EXPECT_TRUE(f.empty());
    // Given with an empty value, it clears as well.
    f.addPages(2);
    f.run("backlog", {{"clear", ""}});
    EXPECT_TRUE(f.empty());
}

TEST(BacklogTags, BindingPutsTheBacklogIntoTheTreeOnlyWithPages)
{
    BacklogFixture f;
    CTolvane& core = *f.core;
    f.run("backloglayer", {{"id", "log"}, {"bind", "1"}});
    // The name is taken over although there are no pages and nothing was bound. The later tags
    // without an id rely on it.
    EXPECT_EQ(core.backlogName, "log");
    EXPECT_EQ(core.stage->rootLayer->findChild("log"), nullptr);
    f.addPages(2);
    f.log->firstDisplayedPage = 0;
    f.log->lastDisplayedPage = 1;
    f.log->scrollLimit = -200;
    f.log->setTop(-120);
    // Makes sure the scroll position really was taken, so that the 0 expected after binding is a
    // true reset.
    ASSERT_EQ(f.log->getTop(), -120.0f);
    f.run("backloglayer", {{"bind", "1"}});
    auto bound = std::dynamic_pointer_cast<CTolvaneLayer>(core.stage->rootLayer->findChild("log"));
    ASSERT_NE(bound, nullptr);
    // The tree holds a wrapping layer whose back page is the backlog itself, not a copy.
    EXPECT_EQ(bound->getBackPage(), f.log);
    EXPECT_EQ(f.log->firstDisplayedPage, -1);
    EXPECT_EQ(f.log->lastDisplayedPage, -1);
    EXPECT_EQ(f.log->scrollLimit, 0.0f);
    EXPECT_EQ(f.log->getTop(), 0.0f) << "a rebound list starts unscrolled";
    EXPECT_EQ(f.log->pageLayer, nullptr);
    f.run("backloglayer", {{"bind", "0"}});
    EXPECT_EQ(core.stage->rootLayer->findChild("log"), nullptr);
    // One release over the failed bind, the real bind and the unbind.
    EXPECT_EQ(f.log->releases, 1);
    // Unbinding what was never bound is no error.
    f.run("backloglayer", {{"id", "other"}, {"bind", ""}});
    // An empty bind value counts as unbinding, and the page layers are released even though no
    // such layer was in the tree.
    EXPECT_EQ(f.log->releases, 2);
}

TEST(BacklogTags, BacklogLayerFlagsAndQueries)
{
    BacklogFixture f;
    CTolvane& core = *f.core;
    f.run("backloglayer", {{"write", ""}, {"includefont", ""}});
    // An empty value means off for both flags here, the opposite of what the backlog tag makes of
    // an empty includefont.
    EXPECT_FALSE(core.backlogWrite);
    EXPECT_FALSE(core.backlogIncludeFont);
    f.run("backloglayer", {{"write", "1"}, {"includefont", "2"}});
    EXPECT_TRUE(core.backlogWrite);
    // Any of the tested values other than empty switches it on, "2" as well as "1".
    EXPECT_TRUE(core.backlogIncludeFont);

    f.addPages(3);
    f.log->firstDisplayedPage = 1;
    f.log->lastDisplayedPage = 2;
    f.log->scrollLimit = -12.9f;
    f.run("backloglayer", {{"get_page_size", "t.n"}, {"get_displayed_page_min", "t.min"},
                           {"get_displayed_page_max", "t.max"}, {"get_scroll_max", "t.scroll"},
                           {"page", "2"}, {"get_page_annotation", "t.note"}, {"get_page_offset", "t.offset"}});
    EXPECT_EQ(f.vars().getInt("t.n"), 3);
    EXPECT_EQ(f.vars().getInt("t.min"), 1);
    EXPECT_EQ(f.vars().getInt("t.max"), 2);
    // The fraction is cut off toward zero: -12.9 becomes -12, not -13.
    EXPECT_EQ(f.vars().getInt("t.scroll"), -12);
    EXPECT_EQ(f.vars().getString("t.note"), "note2");
    // Page 2 lies at 2 * 10.75 = 21.5, which is stored as 21.
    EXPECT_EQ(f.vars().getInt("t.offset"), 21);
    // With three pages the valid numbers are 0 to 2, so these are the nearest ones outside. The
    // variables are not created at all, rather than set to an empty value.
    for (const char* page : {"-1", "3"}) {
        f.run("backloglayer", {{"page", page}, {"get_page_annotation", "t.none"}, {"get_page_offset", "t.none2"}});
        EXPECT_EQ(f.vars().find("t.none"), nullptr) << page;
        EXPECT_EQ(f.vars().find("t.none2"), nullptr) << page;
    }
    // Queries write to the core's store, not to a local scope.
    f.vars().pushScope();
    f.run("backloglayer", {{"get_page_size", "pages"}});
    // A value written to the local scope would be lost here, so reading 3 afterwards shows that it
    // went past that scope.
    f.vars().popScope();
    EXPECT_EQ(f.vars().getInt("pages"), 3);

    f.run("backloglayer", {{"set_margin_top", "4.5"}, {"set_margin_middle", "x"}, {"set_margin_bottom", "-2"}});
    EXPECT_EQ(f.log->marginTop, 4.5f);
    // Text that is no number leaves this margin at 0, while the negative one below is taken as
    // given.
    EXPECT_EQ(f.log->marginMiddle, 0.0f);
    EXPECT_EQ(f.log->marginBottom, -2.0f);
}

} // namespace
