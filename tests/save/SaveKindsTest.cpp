// What each kind of save holds and when it is written; the Lua handlers
// "onSave" and "onLoad".

#include "tests/save/SaveSupport.h"

#include "core/script/CTolvaneVariables.h"

#include <gtest/gtest.h>

using namespace savetest;

namespace {

// A row sets the file name, the globals flag and a changed global, then lists the files that
// save() must write. saveg.dat and system.dat come as a pair, for the flag or for a change. A
// non-empty name adds that file, and the onSave handler runs just for those rows.
TEST(SaveKinds, TheFileNameTheGlobalsFlagAndAGlobalChangeDecideTheFiles)
{
    struct Case {
        const char* file;
        bool globals;
        bool dirty;
        // Sorted by name, because listing() sorts and the vectors are compared in order.
        std::vector<std::string> files;
        bool onSave;
    } cases[] = {
        {"", false, false, {}, false},
        {"", true, false, {"saveg.dat", "system.dat"}, false},
        {"", false, true, {"saveg.dat", "system.dat"}, false},
        {"slot.dat", false, false, {"slot.dat"}, true},
        {"slot.dat", true, false, {"saveg.dat", "slot.dat", "system.dat"}, true},
        {"slot.dat", false, true, {"saveg.dat", "slot.dat", "system.dat"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.globals ? " globals" : "") + (c.dirty ? " dirty" : ""));
        SaveFixture f;
        f.core->luaOnSave = "saving";
        f.vars().setString("s.only", "1");
        // Lowered after s.only is set, so that nothing up to here counts as a change and the dirty
        // column alone decides.
        f.vars().setGlobalChanged(false);
        if (c.dirty)
            f.vars().setString("g.changed", "1");
        f.data().save(false, c.globals, c.file);
        EXPECT_EQ(f.listing(), c.files);
        // Where g.changed raised the flag, the save has lowered it again.
        EXPECT_FALSE(f.vars().isGlobalChanged());
        if (c.onSave) {
            ASSERT_EQ(f.lua().calls, std::vector<std::string>{"saving"});
            EXPECT_EQ(f.lua().callArguments[0], (std::map<std::string, std::string>{{"file", c.file}}));
        } else {
            EXPECT_TRUE(f.lua().calls.empty());
        }
    }
}

// One save with an empty name writes both global files. A variable without the g. or s. prefix is
// in neither of them, so "local" keeps its later value. A script with an empty set of read marks
// comes back as well.
TEST(SaveKinds, GlobalsAndReadMarksComeBackFromTheirFiles)
{
    SaveFixture f;
    f.core->readMarks = {{"main.iet", {1, 5}}, {"b.iet", {}}};
    f.vars().setString("g.name", "Ren");
    f.vars().setInt("g.count", 3);
    f.vars().setString("s.volume", "80");
    f.vars().setString("local", "not global");
    f.data().save(false, true, "");
    // What the files hold is altered after the save, so a value that matches again must have been
    // loaded.
    f.core->readMarks.clear();
    f.vars().setString("g.name", "other");
    f.vars().setString("s.volume", "10");
    f.vars().setString("local", "changed");
    EXPECT_FALSE(f.data().load("saveg.dat", false));
    EXPECT_FALSE(f.data().load("system.dat", false));
    EXPECT_EQ(f.core->readMarks, (std::map<std::string, std::unordered_set<int32_t>>{{"main.iet", {1, 5}}, {"b.iet", {}}}));
    EXPECT_EQ(f.vars().getString("g.name"), "Ren");
    EXPECT_EQ(f.vars().getInt("g.count"), 3);
    EXPECT_EQ(f.vars().getString("s.volume"), "80");
    EXPECT_EQ(f.vars().getString("local"), "changed");
}

TEST(SaveKinds, AGlobalSaveWithoutKey1KeepsTheReadMarks)
{
    SaveFixture f;
    CSerializer archive;
    // The archive has key 2 alone. A missing key 1 must leave the read marks as they are, not
    // empty them.
    archive.writeStringMap({{"g.only", "kept"}}, 2);
    f.put("saveg.dat", encodeSave('G', archive));
    f.core->readMarks = {{"main.iet", {2}}};
    EXPECT_FALSE(f.data().load("saveg.dat", false));
    EXPECT_EQ(f.core->readMarks.size(), 1u);
    EXPECT_EQ(f.vars().getString("g.only"), "kept");
}

TEST(SaveKinds, ASystemSaveSetsWhatItHoldsAndLeavesTheRest)
{
    SaveFixture f;
    CSerializer archive;
    // The value is stored as the text "250" and read back through getInt() as 250. s.sevol is not
    // in the map and stays 700.
    archive.writeStringMap({{"s.bgmvol", "250"}}, 1);
    f.put("system.dat", encodeSave('X', archive));
    f.vars().setInt("s.sevol", 700);
    f.vars().setInt("s.bgmvol", 1000);
    EXPECT_FALSE(f.data().load("system.dat", false));
    EXPECT_EQ(f.vars().getInt("s.bgmvol"), 250);
    EXPECT_EQ(f.vars().getInt("s.sevol"), 700);
    EXPECT_FALSE(f.vars().isGlobalChanged());

    // A kind byte of no known kind loads and restores nothing.
    f.put("odd.dat", encodeSave('Q', archive));
    // Differs from the 250 in the archive, so a restore would show.
    f.vars().setInt("s.bgmvol", 1);
    // load() returns false on success, so an unknown kind is no error.
    EXPECT_FALSE(f.data().load("odd.dat", false));
    EXPECT_EQ(f.vars().getInt("s.bgmvol"), 1);
}

TEST(SaveKinds, AFailingOnLoadIsLoggedOnceAndForgotten)
{
    SaveFixture f;
    f.data().save(false, true, "");
    f.core->luaOnLoad = "loaded";
    f.lua().failingFunctions = {"loaded"};
    // Drops what was logged so far, so the next check sees the output of the two loads alone.
    f.takeOutput();
    EXPECT_FALSE(f.data().load("system.dat", false));
    EXPECT_FALSE(f.data().load("saveg.dat", false));
    // One line for two loads: the first failure clears luaOnLoad, so loading saveg.dat calls no
    // handler.
    EXPECT_EQ(f.takeOutput(), "[Lua] onLoad loaded: boom in loaded\n");
    EXPECT_EQ(f.lua().calls, std::vector<std::string>{"loaded"});
    EXPECT_EQ(f.lua().callArguments[0], (std::map<std::string, std::string>{{"file", "system.dat"}}));
    EXPECT_TRUE(f.core->luaOnLoad.empty());

    f.core->luaOnSave = "saving";
    f.lua().failingFunctions = {"saving"};
    f.data().save(false, false, "a.dat");
    f.data().save(false, false, "b.dat");
    // Two saves but one logged failure, and neither file is lost to it.
    EXPECT_EQ(f.takeOutput(), "[Lua] onSave saving: boom in saving\n");
    EXPECT_TRUE(f.exists("a.dat") && f.exists("b.dat")) << "the save goes on";
}

TEST(SaveKinds, TheLoadTagSavesTheGlobalsFirstAndBootReadsThem)
{
    SaveFolder folder;
    {
        SaveFixture f;
        (void)f;
    }
    std::string path;
    {
        SaveFixture f;
        path = f.path();
        f.vars().setString("g.runs", "1");
        f.vars().setString("s.setting", "on");
        f.run("save", {{"file", "one.dat"}});
        f.vars().setString("g.runs", "2");
        // The load fails, as there is no none.dat, but with true as second argument the globals
        // are saved before it. On disk g.runs goes from the 1 of the save tag to 2, which the next
        // boot reads.
        EXPECT_TRUE(f.data().load("none.dat", true));
        EXPECT_EQ(f.vars().getString("g.runs"), "2");
        // The next start of the game finds them: copy the folder over.
        fs::copy(path, folder.path(), fs::copy_options::recursive);
    }
    SaveFixture next;
    // The new fixture has a folder of its own. Its content is replaced before initialize(), which
    // is the call that reads the global files.
    fs::remove_all(next.path());
    fs::copy(folder.path(), next.path(), fs::copy_options::recursive);
    ASSERT_FALSE(next.core->initialize(false));
    EXPECT_EQ(next.vars().getString("g.runs"), "2");
    EXPECT_EQ(next.vars().getString("s.setting"), "on");
}

} // namespace
