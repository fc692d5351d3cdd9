// The click-wait glyph: the tag's settings, the ordinary and page-end
// glyphs, a glyph at its place and one following the text (homing).

#include "tests/core/tags/TagTestSupport.h"

#include "graphics/CLayer.h"
#include "graphics/CTolvaneLayer.h"
#include "text/CLinkableTextLayer.h"

#include <gtest/gtest.h>

using namespace tagtest;

namespace {

// A message layer that records what is attached after its text.
class CAttachingLayer : public CLinkableTextLayer {
public:
    CAttachingLayer() : CLinkableTextLayer(nullptr, nullptr) {}
    // A null object is recorded like any other, so a detach shows up as one more null entry at the
    // end of the list, not as a shorter list.
    void attachGlyph(std::shared_ptr<IDisplayObject> object) override { attached.push_back(object); }
    std::vector<std::shared_ptr<IDisplayObject>> attached;
};

std::pair<int, int> xy(const TPoint<int>& point)
{
    return {point.getX(), point.getY()};
}

// The position goes to the inner page, not to the outer layer. The tests read it back through the
// outer layer: the mark made with 5 and 6 answers getLeft with 5.
std::shared_ptr<CTolvaneLayer> pageLayer(float left, float top)
{
    auto page = std::make_shared<CLayer>(nullptr);
    page->setLeft(left);
    page->setTop(top);
    auto layer = std::make_shared<CTolvaneLayer>(nullptr, nullptr, page);
    return layer;
}

// A click wait before "rp" (index 1) and one before a "print" (index 3).
struct GlyphFixture : TagFixture {
    GlyphFixture() : TagFixture(files())
    {
        // The four blocks have the indices 0 to 3, so 3 is the "print". A test that does not move
        // the caret therefore gets the ordinary glyph.
        core->caret.index = 3;
        text = std::make_shared<CAttachingLayer>();
        core->stage->currentMessageLayer = text;
        mark = pageLayer(5, 6);
        pageMark = pageLayer(7, 8);
        core->stage->rootLayer->setChild("mark", mark);
        core->stage->rootLayer->setChild("pagemark", pageMark);
        core->stage->rootLayer->flip();
        // Both layers start visible, so a later false from getVisible can only come from the tag
        // or from hideGlyph.
        mark->setVisible(true);
        pageMark->setVisible(true);
    }
    // Static because the base constructor takes the result as its argument, before the members of
    // this fixture exist.
    static std::map<std::string, std::string> files()
    {
        CBinaryScenario main;
        main.block("@", 1).block("rp", 2).block("@", 3).block("print", 4, {{"data", "x"}});
        return {{"main.iet", main.bytes()}};
    }
    // Returns a reference, so a test that keeps it sees what later tags write into the same entry
    // without looking it up again.
    CGlyphInfo& info() { return core->glyphInfos[""]; }

    std::shared_ptr<CAttachingLayer> text;
    std::shared_ptr<CTolvaneLayer> mark;
    std::shared_ptr<CTolvaneLayer> pageMark;
};

// The five tags run on one fixture, so each step starts from the settings the step before it left
// behind. The order of the steps matters.
TEST(GlyphTags, TheTagSetsTheGlyphsAndHidesTheirLayers)
{
    GlyphFixture f;
    f.run("glyph", {{"layer", "mark"}, {"left", "10"}, {"top", "-4"}});
    // The page-end glyph copies the ordinary one.
    CGlyphInfo& info = f.info();
    EXPECT_TRUE(info.glyphSet);
    EXPECT_EQ(info.glyphLayer, "mark");
    EXPECT_EQ(xy(info.position), std::make_pair(10, -4));
    EXPECT_TRUE(info.rpGlyphSet);
    EXPECT_EQ(info.rpGlyphLayer, "mark");
    EXPECT_EQ(xy(info.rpPosition), std::make_pair(10, -4));
    EXPECT_FALSE(info.homing);
    EXPECT_FALSE(f.mark->getVisible());

    f.run("glyph", {{"layer", "mark"}, {"rplayer", "pagemark"}, {"rpleft", "3"}, {"homing", "1"}});
    // This tag gave neither "left" nor "top", so the ordinary position is still the one from the
    // first tag.
    EXPECT_EQ(xy(info.position), std::make_pair(10, -4));
    EXPECT_EQ(info.rpGlyphLayer, "pagemark");
    // Only "rpleft" was given: x becomes 3, and y keeps the -4 that the first tag copied from
    // "top".
    EXPECT_EQ(xy(info.rpPosition), std::make_pair(3, -4));
    EXPECT_TRUE(info.homing);
    EXPECT_FALSE(f.pageMark->getVisible());

    // Without "layer" both glyphs are off, their paths kept; homing stays.
    f.run("glyph", {});
    EXPECT_FALSE(info.glyphSet);
    EXPECT_FALSE(info.rpGlyphSet);
    EXPECT_EQ(info.glyphLayer, "mark");
    EXPECT_TRUE(info.homing);
    // Homing needs an explicit "0" to go off; leaving the attribute out, as in the tag before,
    // does not touch it.
    f.run("glyph", {{"layer", "mark"}, {"homing", "0"}});
    EXPECT_TRUE(info.glyphSet);
    EXPECT_FALSE(info.homing);
    // A path with nothing behind it is kept all the same.
    f.run("glyph", {{"layer", "nothing.here"}});
    EXPECT_EQ(info.glyphLayer, "nothing.here");
}

TEST(GlyphTags, AGlyphAtItsPlaceIsShownWhereItStands)
{
    GlyphFixture f;
    f.run("glyph", {{"layer", "mark"}, {"left", "100"}, {"rplayer", "pagemark"}});
    f.core->showGlyph();
    EXPECT_EQ(f.core->shownGlyph, "mark");
    EXPECT_TRUE(f.mark->getVisible());
    // Without homing the position in the tag is not applied: "left" was 100, yet the layer stays
    // at its own 5. It also stays a child of the root, and nothing is attached to the text.
    EXPECT_EQ(f.mark->getLeft(), 5.0f);
    EXPECT_EQ(f.core->stage->rootLayer->findChild("mark"), f.mark);
    EXPECT_TRUE(f.text->attached.empty());
    // Shown once per wait.
    f.mark->setVisible(false);
    // The layer was hidden by hand, so a second showGlyph that did any work would make it visible
    // again. While shownGlyph is set, the call leaves the layer alone.
    f.core->showGlyph();
    EXPECT_FALSE(f.mark->getVisible());
    f.mark->setVisible(true);
    f.core->hideGlyph();
    EXPECT_FALSE(f.mark->getVisible());
    EXPECT_TRUE(f.core->shownGlyph.empty());
    // Nothing is shown any more at this point; the extra call must leave the state fit for the
    // next showGlyph.
    f.core->hideGlyph();

    // Before a page break: the page-end glyph.
    f.core->caret.index = 1;
    f.core->showGlyph();
    EXPECT_EQ(f.core->shownGlyph, "pagemark");
    EXPECT_TRUE(f.pageMark->getVisible());
    f.core->hideGlyph();
    // At the end of the file: the ordinary glyph.
    f.core->caret.index = 4;
    f.core->showGlyph();
    EXPECT_EQ(f.core->shownGlyph, "mark");
    f.core->hideGlyph();
}

TEST(GlyphTags, AnEmptyPageEndGlyphShowsNothingBeforeAPageBreak)
{
    GlyphFixture f;
    // An empty "rplayer" differs from a missing one: a missing one copies "layer", an empty one
    // leaves the page end without a glyph.
    f.run("glyph", {{"layer", "mark"}, {"rplayer", ""}});
    f.core->caret.index = 1;
    f.core->showGlyph();
    EXPECT_TRUE(f.core->shownGlyph.empty());
    f.core->caret.index = 3;
    // No hideGlyph is needed in between, because shownGlyph stayed empty and so the rule of one
    // showing per wait does not hold this call back.
    f.core->showGlyph();
    EXPECT_EQ(f.core->shownGlyph, "mark");
}

// With homing the layer moves from the root into glyphHolder under the empty name, takes the
// position of the tag as its own, and the holder is attached to the text. hideGlyph undoes this by
// attaching null and putting the layer back under its old name in the root.
TEST(GlyphTags, AFollowingGlyphTravelsWithTheTextAndComesBack)
{
    GlyphFixture f;
    CTolvane& core = *f.core;
    f.run("glyph", {{"layer", "mark"}, {"left", "12"}, {"top", "3"}, {"homing", "1"}});
    core.showGlyph();
    EXPECT_EQ(core.shownGlyph, "mark");
    EXPECT_TRUE(f.mark->getVisible());
    EXPECT_EQ(f.mark->getLeft(), 12.0f);
    EXPECT_EQ(f.mark->getTop(), 3.0f);
    EXPECT_EQ(core.glyphHolder->findChild(""), f.mark);
    // The layer is moved, not shared: while it follows the text, the root must not hold it as
    // well, or it would have two parents.
    EXPECT_EQ(core.stage->rootLayer->findChild("mark"), nullptr);
    ASSERT_EQ(f.text->attached.size(), 1u);
    EXPECT_EQ(f.text->attached[0], core.glyphHolder);

    core.hideGlyph();
    EXPECT_FALSE(f.mark->getVisible());
    EXPECT_EQ(core.glyphHolder->findChild(""), nullptr);
    EXPECT_EQ(core.stage->rootLayer->findChild("mark"), f.mark);
    ASSERT_EQ(f.text->attached.size(), 2u);
    EXPECT_EQ(f.text->attached[1], nullptr);
}

// hideGlyph has to go by how the glyph was shown, not by the current homing setting. If it read
// the setting, a homing glyph switched to "0" would stay in the holder and never return to the
// root.
TEST(GlyphTags, AGlyphIsHiddenAsItWasShownWhenHomingChangesMeanwhile)
{
    for (bool homingFirst : {true, false}) {
        SCOPED_TRACE(homingFirst);
        GlyphFixture f;
        CTolvane& core = *f.core;
        f.run("glyph", {{"layer", "mark"}, {"homing", homingFirst ? "1" : "0"}});
        core.showGlyph();
        f.run("glyph", {{"layer", "mark"}, {"homing", homingFirst ? "0" : "1"}});
        // The tag hid the layer it names; the glyph is still the one shown.
        core.hideGlyph();
        EXPECT_TRUE(core.shownGlyph.empty());
        EXPECT_EQ(core.glyphHolder->findChild(""), nullptr);
        EXPECT_EQ(core.stage->rootLayer->findChild("mark"), f.mark);
        EXPECT_FALSE(f.mark->getVisible());
        if (homingFirst) {
            // The two entries are the holder from showGlyph and the null from hideGlyph. The other
            // order of the loop attaches nothing up to here, so it has no list to check.
            ASSERT_EQ(f.text->attached.size(), 2u);
            EXPECT_EQ(f.text->attached.back(), nullptr);
        }
        // The next wait shows it the new way.
        core.showGlyph();
        EXPECT_TRUE(f.mark->getVisible());
        // The second tag set the opposite of homingFirst, so the holder is filled now exactly when
        // homing was off at first.
        EXPECT_EQ(core.glyphHolder->findChild("") != nullptr, !homingFirst);
        core.hideGlyph();
        EXPECT_EQ(core.stage->rootLayer->findChild("mark"), f.mark);
    }
}

} // namespace
