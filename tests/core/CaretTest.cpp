// The execution context and the records saved with it.

#include "core/CCaret.h"
#include "core/CGlyphInfo.h"
#include "core/CIconInfo.h"
#include "core/CTolvaneKeyConfig.h"
#include "foundation/CSerializer.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Saves into a fresh archive and returns its finished bytes, so a test can restore them or look at
// single keys.
std::shared_ptr<CMemory> saved(const ISerializable& object)
{
    CSerializer archive;
    object.save(archive);
    return archive.finish();
}

// Loads into a copy of target and returns it. Fields whose key is missing in the archive keep the
// value target came with, which is how the tests below see what was not stored.
template <typename T>
T restored(std::shared_ptr<CMemory> memory, T target = T())
{
    CSerializer archive;
    EXPECT_FALSE(archive.load(std::move(memory)));
    target.load(archive);
    return target;
}

// Reads one raw value without going through CCaret, so what was written can be told apart from
// what loading makes of it. A missing key leaves -99, which matches no expected status.
int32_t storedInt(const std::shared_ptr<CMemory>& memory, uint32_t key)
{
    CSerializer archive;
    archive.load(memory);
    int32_t value = -99;
    archive.readInt32(value, key);
    return value;
}

// One row of the table below: the state of the caret before saving, and the pair that must be both
// in the archive and in the restored caret. textWait goes into waitTextTween.
struct StatusCase {
    const char* what;
    int32_t status;
    int32_t previous;
    bool textWait;
    int32_t storedStatus;
    int32_t storedPrevious;
};

// Waits and modes never come back as such; a transition and a wait without
// anything to wait for come back in a state that something ends.
const StatusCase STATUS_CASES[] = {
    {"run", STATUS_RUN, STATUS_CLICK_WAIT, false, STATUS_RUN, STATUS_CLICK_WAIT},
    {"click wait", STATUS_CLICK_WAIT, STATUS_RUN, false, STATUS_CLICK_WAIT, STATUS_RUN},
    {"click wait for text", STATUS_CLICK_WAIT, STATUS_RUN, true, STATUS_RUN, STATUS_CLICK_WAIT},
    {"transition", STATUS_TRANSITION, STATUS_CLICK_WAIT, false, STATUS_CLICK_WAIT, STATUS_CLICK_WAIT},
    {"stop", STATUS_STOP, STATUS_RUN, false, STATUS_STOP, STATUS_RUN},
    {"flagged wait", STATUS_WAIT, STATUS_RUN, true, STATUS_RUN, STATUS_WAIT},
    {"wait without flags", STATUS_WAIT, STATUS_RUN, false, STATUS_RUN, STATUS_WAIT},
    {"hide", STATUS_HIDE, STATUS_CLICK_WAIT, false, STATUS_CLICK_WAIT, STATUS_CLICK_WAIT},
    {"backlog", STATUS_BACKLOG, STATUS_STOP, false, STATUS_STOP, STATUS_STOP},
    {"video", STATUS_VIDEO, STATUS_RUN, false, STATUS_RUN, STATUS_RUN},
    {"http", STATUS_HTTP, STATUS_RUN, false, STATUS_RUN, STATUS_RUN},
    {"dialog", STATUS_DIALOG, STATUS_STOP, false, STATUS_STOP, STATUS_STOP},
    {"set by Lua", 11, STATUS_CLICK_WAIT, false, STATUS_CLICK_WAIT, STATUS_CLICK_WAIT},
    {"locked", STATUS_LOCKED, STATUS_CLICK_WAIT, false, STATUS_CLICK_WAIT, STATUS_CLICK_WAIT},
    {"exit", STATUS_EXIT, STATUS_RUN, false, STATUS_RUN, STATUS_RUN},
};

// The table maps a mode to the status it covered: hide over a click wait is stored as click wait,
// backlog over stop as stop. A wait is stored as run with the wait as previous status, so the
// script goes on after loading.
TEST(Caret, EveryStatusIsStoredAndRestoredAsSomethingThatRunsOrWaitsForInput)
{
    for (const StatusCase& c : STATUS_CASES) {
        SCOPED_TRACE(c.what);
        CCaret caret("main.iet", 7);
        // Both statuses are assigned directly, because setStatus would overwrite the previous one
        // with whatever was current.
        caret.status = static_cast<STATUS>(c.status);
        caret.previousStatus = static_cast<STATUS>(c.previous);
        caret.waitTextTween = c.textWait;
        auto memory = saved(caret);
        // The conversion already happens on saving, so the archive itself must hold the converted
        // pair; the checks after restoring show that loading does not change it further.
        EXPECT_EQ(storedInt(memory, 1), c.storedStatus);
        EXPECT_EQ(storedInt(memory, 2), c.storedPrevious);
        CCaret back = restored<CCaret>(memory);
        EXPECT_EQ(back.status, c.storedStatus);
        EXPECT_EQ(back.previousStatus, c.storedPrevious);
        EXPECT_EQ(back.file, "main.iet");
        EXPECT_EQ(back.index, 7);
        // Wait flags are not stored.
        EXPECT_FALSE(back.waitTextTween);
    }
}

// An archive holding the keys an older writer produced.
std::shared_ptr<CMemory> olderCaret(int32_t status, int32_t previous, bool withDeadline)
{
    // Writes the keys by hand, since the current save would convert the statuses before they reach
    // the archive. Keys 1 to 4 are status, previous status, file and index.
    CSerializer archive;
    archive.writeInt32(status, 1);
    archive.writeInt32(previous, 2);
    archive.writeString("old.iet", 3);
    archive.writeInt32(int32_t(4), 4);
    // Key 5 is the deadline. It is left out entirely when not wanted, because its presence is what
    // lets a stored wait stay a wait.
    if (withDeadline)
        archive.writeInt32(int32_t(1234), 5);
    return archive.finish();
}

// Loading must apply the same conversion as saving does. A transition falls back to its previous
// status, and to run if that is a transition as well.
TEST(Caret, OlderTransitionsAndEmptyWaitsAreReadAsTheyAreNowStored)
{
    CCaret transition = restored<CCaret>(olderCaret(STATUS_TRANSITION, STATUS_CLICK_WAIT, false));
    EXPECT_EQ(transition.status, STATUS_CLICK_WAIT);
    CCaret nested = restored<CCaret>(olderCaret(STATUS_TRANSITION, STATUS_TRANSITION, false));
    EXPECT_EQ(nested.status, STATUS_RUN);
    CCaret wait = restored<CCaret>(olderCaret(STATUS_WAIT, STATUS_RUN, false));
    EXPECT_EQ(wait.status, STATUS_RUN);
    EXPECT_EQ(wait.previousStatus, STATUS_WAIT);
    // A deadline is something that ends the wait.
    CCaret timed = restored<CCaret>(olderCaret(STATUS_WAIT, STATUS_RUN, true));
    // With the deadline 1234 present the wait is kept, where the same pair without it became run
    // above.
    EXPECT_EQ(timed.status, STATUS_WAIT);
    EXPECT_EQ(timed.deadline, 1234u);
    EXPECT_EQ(timed.file, "old.iet");
    EXPECT_EQ(timed.index, 4);
}

// Two halves: a full archive replaces the target's list of tags, and an empty archive leaves the
// target as it was.
TEST(Caret, ReservedTagsAndTheBlockTravelAndMissingKeysKeepTheirFields)
{
    CCaret caret("a.iet", 3);
    caret.reservedTags.emplace_back("jump", "label", "x", 5);
    caret.reservedTags.emplace_back("print", "data", "hello", 6);
    caret.block = CScriptBlock("wait", "time", "100", 9);
    caret.deadline = 55; // never written
    CCaret target;
    // The stale tag must be gone after loading. Two tags in the result mean that the list was
    // replaced; appending would give three.
    target.reservedTags.emplace_back("stale");
    target.deadline = 77;
    CCaret back = restored(saved(caret), target);
    ASSERT_EQ(back.reservedTags.size(), 2u);
    EXPECT_EQ(back.reservedTags[0].getAttribute("label"), "x");
    EXPECT_EQ(back.reservedTags[1].getLine(), 6);
    EXPECT_EQ(back.block.getName(), "wait");
    EXPECT_EQ(back.block.getAttribute("time"), "100");
    // The saved caret had 55 and the target 77. Getting 77 back shows that the deadline was not in
    // the archive.
    EXPECT_EQ(back.deadline, 77u);

    // No keys at all: even the tag list stays, because it is cleared only when the archive has
    // something to say about it.
    CSerializer empty;
    CCaret keeps("keep.iet", 2);
    keeps.reservedTags.emplace_back("stale");
    CCaret unchanged = restored(empty.finish(), keeps);
    EXPECT_EQ(unchanged.file, "keep.iet");
    EXPECT_EQ(unchanged.index, 2);
    EXPECT_EQ(unchanged.reservedTags.size(), 1u);
}

// The count under key 6 claims 4294967280 tags, but one object follows. Reading has to stop when
// the objects run out and not trust the count.
TEST(Caret, AForgedTagCountEndsWithTheData)
{
    CSerializer archive;
    archive.writeInt32(uint32_t(0xFFFFFFF0), 6);
    archive.writeObject(CScriptBlock("only"), 0);
    CCaret back = restored<CCaret>(archive.finish());
    ASSERT_EQ(back.reservedTags.size(), 1u);
    EXPECT_EQ(back.reservedTags[0].getName(), "only");
}

// setStatus moves the current status into previousStatus before it sets the new one, so after wait
// and then run the previous one is the wait.
TEST(Caret, OwnStatusChangeKeepsThePrevious)
{
    CCaret caret;
    caret.setStatus(STATUS_WAIT);
    caret.setStatus(STATUS_RUN);
    EXPECT_EQ(caret.status, STATUS_RUN);
    EXPECT_EQ(caret.previousStatus, STATUS_WAIT);
}

TEST(CaretRecords, GlyphAndIconSettingsRoundTripAndKeepWhatIsMissing)
{
    // Text and numbers differ between the plain fields and their rp twins, so a swapped key would
    // show. The negative coordinates check that the sign survives.
    CGlyphInfo glyph;
    glyph.homing = true;
    glyph.glyphSet = true;
    glyph.rpGlyphSet = true;
    glyph.glyphLayer = "ui.glyph";
    glyph.rpGlyphLayer = "ui.page";
    glyph.position = TPoint<int>(-3, 40);
    glyph.rpPosition = TPoint<int>(12, -7);
    CGlyphInfo g = restored<CGlyphInfo>(saved(glyph));
    EXPECT_TRUE(g.homing && g.glyphSet && g.rpGlyphSet);
    EXPECT_EQ(g.glyphLayer, "ui.glyph");
    EXPECT_EQ(g.rpGlyphLayer, "ui.page");
    EXPECT_EQ(g.position.getX(), -3);
    EXPECT_EQ(g.position.getY(), 40);
    EXPECT_EQ(g.rpPosition.getX(), 12);
    EXPECT_EQ(g.rpPosition.getY(), -7);

    CIconInfo icon;
    icon.shown = true;
    icon.layer = "icons.auto";
    CIconInfo i = restored<CIconInfo>(saved(icon));
    EXPECT_TRUE(i.shown);
    EXPECT_EQ(i.layer, "icons.auto");

    CSerializer empty;
    auto none = empty.finish();
    CGlyphInfo keeps = glyph;
    // Restoring from an archive without keys must hand back the target's settings unchanged.
    keeps = restored(none, keeps);
    EXPECT_EQ(keeps.position.getY(), 40);
    EXPECT_EQ(keeps.glyphLayer, "ui.glyph");
}

TEST(CaretRecords, KeyConfigurationKeepsItsKeySetsOnly)
{
    CTolvaneKeyConfig changed;
    // Role 0 gets two keys, and after the round trip only 32 is left. The check sees the loaded
    // object, so it does not tell whether assigning or saving drops 136.
    changed.assignKeys(0, {32, 136});
    CTolvaneKeyConfig loaded = restored<CTolvaneKeyConfig>(saved(changed));
    EXPECT_EQ(loaded.getKeys()[0], (std::set<int>{32}));
    // Roles the save holds replace the defaults; the rest come with it too.
    EXPECT_EQ(loaded.getKeys()[14], (std::set<int>{17, 140}));
    EXPECT_TRUE(loaded.getKeys()[15].empty());
}

} // namespace
