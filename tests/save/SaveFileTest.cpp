// The save file form: the bytes written, the versions read, damaged files
// refused without a trace, and where files land.

#include "tests/save/SaveSupport.h"

#include "core/script/CTolvaneVariables.h"

#include <gtest/gtest.h>

#include <string_view>
#include <sys/stat.h>

#include "save_fixtures.inc"

using namespace savetest;

namespace {

// Reads four bytes as a little-endian number, from the highest byte down: 2C 01 00 00 gives 300.
// The cast keeps a byte of 0x80 or more from being sign-extended into the upper bits. The caller
// must make sure that four bytes exist at the offset.
uint32_t u32At(const std::string& bytes, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return v;
}

TEST(SaveFile, TheGlobalSaveIsTheHeaderAndPythonsLevel9Stream)
{
    SaveFixture f;
    f.core->readMarks = {{"main.iet", {3}}};
    // Runs before the two values are set, so that the archive holds a known state; the whole file
    // is compared byte for byte further down.
    f.vars().eraseNonPersistent();
    f.vars().setString("g.a", "1");
    f.vars().setString("g.b", "text");
    f.data().save(false, true, "");
    const std::string bytes = f.file("saveg.dat");
    ASSERT_GE(bytes.size(), 12u);
    // Four bytes of kind, then the version in little-endian order: EB 03 is 0x03EB, or 1003. The
    // length 8 must be given because the literal contains zero bytes, at which the string would
    // otherwise end.
    EXPECT_EQ(bytes.substr(0, 8), std::string("BOWG\xEB\x03\x00\x00", 8));
    EXPECT_EQ(bytes, GLOBAL_FILE) << "archive length and zlib.compress(archive, 9) as Python makes them";
    // The system save holds the "s." variables only, as a kind of its own.
    const std::string system = f.file("system.dat");
    EXPECT_EQ(system.substr(0, 8), std::string("BOWX\xEB\x03\x00\x00", 8));
    // One save of the globals writes both files, and the empty name adds no slot file.
    EXPECT_EQ(f.listing(), (std::vector<std::string>{"saveg.dat", "system.dat"}));
}

TEST(SaveFile, ASlotFileIsKindSAndLoadsBack)
{
    SaveFixture f;
    f.vars().setString("hp", "12");
    f.data().save(false, false, "slot1.dat");
    const std::string bytes = f.file("slot1.dat");
    EXPECT_EQ(bytes.substr(0, 8), std::string("BOWS\xEB\x03\x00\x00", 8));
    // N is the archive's length: a slot's archive is far larger than its stream.
    EXPECT_GT(u32At(bytes, 8), bytes.size() - 12);
    // Changed after the save, so that only a real load can bring 12 back.
    f.vars().setString("hp", "1");
    EXPECT_FALSE(f.data().load("slot1.dat", false));
    EXPECT_EQ(f.vars().getString("hp"), "12");
    EXPECT_EQ(f.data().loadedVersion, 1003);
}

TEST(SaveFile, VersionsFrom1000To1099AreRead)
{
    for (const CSaveFixture& fixture : ACCEPTED_FILES) {
        SCOPED_TRACE(fixture.name);
        // A new fixture for each file, so that a value loaded from the previous one cannot satisfy
        // the checks.
        SaveFixture f;
        f.put("old.dat", fixture.bytes);
        EXPECT_FALSE(f.data().load("old.dat", false));
        EXPECT_EQ(f.vars().getString("s.fixture"), fixture.name);
        // The name is a letter and the version, so skipping one character turns v1002 into 1002.
        EXPECT_EQ(f.data().loadedVersion, std::stoi(fixture.name + 1));
    }
}

TEST(SaveFile, DamagedOrForeignFilesAreRefusedAndChangeNothing)
{
    for (const CSaveFixture& fixture : REJECTED_FILES) {
        SCOPED_TRACE(fixture.name);
        SaveFixture f;
        // Each piece of state gets a recognisable value before the load, so that even a partly
        // applied file would show. The version 77 lies outside the accepted range and can only
        // survive if it is assigned after a file has been accepted.
        f.vars().setString("s.fixture", "before");
        f.core->readMarks = {{"a.iet", {1}}};
        f.lua().calls.clear();
        f.core->luaOnLoad = "loaded";
        f.data().loadedVersion = 77;
        f.put("bad.dat", fixture.bytes);
        EXPECT_TRUE(f.data().load("bad.dat", false));
        EXPECT_EQ(f.vars().getString("s.fixture"), "before");
        EXPECT_EQ(f.core->readMarks.size(), 1u);
        EXPECT_EQ(f.data().loadedVersion, 77);
        EXPECT_TRUE(f.lua().calls.empty()) << "no onLoad for a file that did not load";
    }
    SaveFixture f;
    EXPECT_TRUE(f.data().load("missing.dat", false));
}

TEST(SaveFile, BlockSizesGrowByDoublingAndNeverShrink)
{
    SaveFixture f;
    EXPECT_EQ(f.data().slotBlockSize, 20480u);
    EXPECT_EQ(f.data().globalBlockSize, 2048u);
    EXPECT_EQ(f.data().systemBlockSize, 10240u);
    // The slot size goes from 20480 to 40960, which is still too small for 50000 bytes, and then
    // to 81920.
    f.vars().setString("big", std::string(50000, 'x'));
    f.data().save(false, false, "1.dat");
    EXPECT_EQ(f.data().slotBlockSize, 81920u) << "the archive is a little over 50000 bytes";
    f.vars().setString("big", "small");
    f.data().save(false, false, "1.dat");
    EXPECT_EQ(f.data().slotBlockSize, 81920u);
}

TEST(SaveFile, NoSaveWritesNothingButLoadsAndRunsOnSave)
{
    SaveFixture f({{"main.iet", "[wait time=1]"}}, {{"ini.NoSave", true}});
    // Puts the file there directly, as save would write nothing in this mode.
    f.put("given.dat", ACCEPTED_FILES[2].bytes);
    f.core->luaOnSave = "saving";
    f.vars().setString("g.x", "1");
    // Without a pending change the later check that the flag is cleared would prove nothing.
    ASSERT_TRUE(f.vars().isGlobalChanged());
    f.data().save(true, true, "slot.dat");
    EXPECT_EQ(f.listing(), std::vector<std::string>{"given.dat"});
    EXPECT_EQ(f.lua().calls, std::vector<std::string>{"saving"});
    EXPECT_FALSE(f.vars().isGlobalChanged()) << "the change counts as saved";
    EXPECT_FALSE(f.data().load("given.dat", false));
    EXPECT_EQ(f.vars().getString("s.fixture"), "v1002");
}

TEST(SaveFile, SubFoldersAreMadeWithEitherSlashAndBadNamesRefused)
{
    SaveFixture f;
    f.vars().setString("where", "deep");
    f.data().save(false, false, "slots/a/1.dat");
    f.data().save(false, false, "slots\\b\\2.dat");
    EXPECT_TRUE(f.exists("slots/a/1.dat"));
    EXPECT_TRUE(f.exists("slots/b/2.dat"));
    // Each file is loaded with the other kind of slash, so both spellings must lead to the same
    // path when reading as well as when writing.
    EXPECT_FALSE(f.data().load("slots\\a\\1.dat", false));
    EXPECT_FALSE(f.data().load("slots/b/2.dat", false));

    // Names from a scenario or a save never leave the folder.
    fs::path outside = f.root.path() / "outside.dat";
    // Covers a parent folder, one reached through a subfolder, one with a backslash, an absolute
    // path and a drive letter.
    for (std::string name : {std::string("../outside.dat"), std::string("slots/../../outside.dat"),
                             std::string("..\\outside.dat"), outside.string(), std::string("C:\\x.dat")}) {
        SCOPED_TRACE(name);
        // Empties the captured output, so that the message found next belongs to this name.
        f.takeOutput();
        f.data().save(false, false, name);
        EXPECT_NE(f.takeOutput().find("セーブデータの書き込みに失敗しました file:" + name), std::string::npos);
        EXPECT_TRUE(f.data().load(name, false));
    }
    EXPECT_FALSE(fs::exists(outside));
    // The loads above could have failed just because no file was there. Now a valid save exists
    // outside, and only the name can be the reason for refusing it.
    writeFile(outside, std::string(ACCEPTED_FILES[2].bytes));
    EXPECT_TRUE(f.data().load("../outside.dat", false));
}

TEST(SaveFile, AGlobalSaveThatFailedIsWrittenAtTheNextChance)
{
    SaveFixture f;
    // A folder where the file should be: it cannot be replaced.
    fs::create_directories(fs::path(f.path()) / "saveg.dat" / "in the way");
    f.vars().setString("g.keep", "new");
    f.takeOutput();
    // The second argument is false, yet the globals are written, because setting g.keep left a
    // change pending.
    f.data().save(false, false, "");
    EXPECT_EQ(f.takeOutput(), "セーブデータの書き込みに失敗しました file:saveg.dat\n");
    EXPECT_TRUE(f.vars().isGlobalChanged()) << "else the change would never be written";
    // The failure on saveg.dat does not stop the system save.
    EXPECT_TRUE(f.exists("system.dat"));
    fs::remove_all(fs::path(f.path()) / "saveg.dat");
    f.data().save(false, false, "");
    EXPECT_FALSE(f.vars().isGlobalChanged());
    EXPECT_EQ(f.takeOutput(), "");
    // Overwritten by the load, which shows that the retry stored "new".
    f.vars().setString("g.keep", "other");
    EXPECT_FALSE(f.data().load("saveg.dat", false));
    EXPECT_EQ(f.vars().getString("g.keep"), "new");
}

TEST(SaveFile, AFailedWriteKeepsTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    SaveFixture f;
    f.vars().setString("hp", "old");
    f.data().save(false, false, "slot.dat");
    const std::string before = f.file("slot.dat");
    // Without write permission on the folder no file can be created or renamed in it, while
    // slot.dat itself stays writable. Writing straight into the old file would therefore succeed
    // and fail the comparison below.
    ASSERT_EQ(::chmod(f.path().c_str(), 0500), 0);
    f.vars().setString("hp", "new");
    f.takeOutput();
    f.data().save(false, false, "slot.dat");
    EXPECT_EQ(f.takeOutput(), "セーブデータの書き込みに失敗しました file:slot.dat\n");
    // Files in the folder could not be deleted without this permission.
    ASSERT_EQ(::chmod(f.path().c_str(), 0700), 0);
    EXPECT_EQ(f.file("slot.dat"), before);
}

TEST(SaveFile, TheNextWriteRemovesAKilledWritesTemporaries)
{
    SaveFixture f;
    // A process number no process has (above the kernel's limit).
    f.put(".slot.dat.tmp-999999999-0", "torn");
    // This process is running, so its temporary must be left alone even though it belongs to the
    // same target name.
    f.put(".slot.dat.tmp-" + std::to_string(::getpid()) + "-77", "ours, maybe in use");
    f.put(".other.dat.tmp-999999999-0", "another name");
    f.data().save(false, false, "slot.dat");
    // Only the temporary with both the written name and a dead process number is gone. The write
    // leaves none of its own behind.
    EXPECT_EQ(f.listing(), (std::vector<std::string>{".other.dat.tmp-999999999-0",
                                                      ".slot.dat.tmp-" + std::to_string(::getpid()) + "-77",
                                                      "slot.dat"}));
}

TEST(SaveFile, WithoutASaveFolderNothingIsWritten)
{
    SaveFixture f;
    // Cleared after the fixture is built, so the path has to be read when saving.
    CDynamicVariables::getInstance()->setString("SaveDataPath", "");
    f.vars().setString("g.x", "1");
    f.data().save(false, true, "slot.dat");
    EXPECT_TRUE(f.listing().empty());
    // The change stays pending here, unlike under ini.NoSave, where it counts as saved.
    EXPECT_TRUE(f.vars().isGlobalChanged());
}

} // namespace
