/*
 * Checks file access from engine paths down to the disk: splitting paths, joining names to
 * folders, opening and sharing streams, and creating, replacing, dating and removing files. Engine
 * paths come in one of three charsets with either slash and become UTF-8 names with forward
 * slashes, so many cases use a character whose Shift_JIS trail byte equals a backslash. The disk
 * tests use paths relative to the fixture's folder. Opening, creating, writing and removing return
 * true for failure, so ASSERT_FALSE marks success there, while other calls report failure with 0
 * or -1.
 */
#include "foundation/CFile.h"
#include "foundation/CFileFactory.h"
#include "foundation/CFileName.h"
#include "foundation/EngineCharset.h"
#include "foundation/FileOperations.h"
#include "foundation/FilePaths.h"
#include "platform/FileSystem.h"

#include "TempFolder.h"
#include "file_name_cases.inc"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::testing_files;

namespace {

// Restores the engine charset a test changes.
class CharsetScope {
public:
    // The initializer reads the old charset before the body sets the new one; the other way round
    // there would be nothing to restore.
    explicit CharsetScope(int charset) : m_before(getEngineCharset()) { setEngineCharset(charset); }
    ~CharsetScope() { setEngineCharset(m_before); }

private:
    int m_before;
};

// Counts the entries of /proc/self/fd, which exists on Linux. The listing needs a descriptor of
// its own that is counted too, so only the difference between two counts means something.
size_t openDescriptors()
{
    return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Reads from the current position, not from the start, until a read returns 0.
std::string readAll(CFile& file)
{
    std::string data;
    char buffer[64];
    while (size_t n = file.read(buffer, sizeof buffer))
        data.append(buffer, n);
    return data;
}

std::string str(std::string_view s)
{
    return std::string(s);
}

TEST(FileName, PartsOfEveryPathInEveryCharset)
{
    // The charset constants double as indexes into the inputs and expected values of each case.
    // The expected columns are extension, path without extension, directory and name.
    for (const auto& c : fixtures::CASES) {
        for (int charset : {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF8}) {
            SCOPED_TRACE(std::string(c.name) + " (charset " + std::to_string(charset) + ")");
            // The scope must come before the name, because a CFileName takes the engine charset
            // when it is made.
            CharsetScope scope(charset);
            const CFileName name(str(c.input[charset]));
            EXPECT_EQ(name.getCharset(), charset);
            EXPECT_EQ(name.getExtension(), c.expected[charset][0]);
            EXPECT_EQ(name.getPathWithoutExtension(), c.expected[charset][1]);
            EXPECT_EQ(name.getDirectory(), c.expected[charset][2]);
            EXPECT_EQ(name.getName(), c.expected[charset][3]);
        }
    }
}

TEST(FileName, ParseTakesANewPath)
{
    CFileName name("a/b.png");
    // The only dot belongs to the directory, so there is no extension and its start is -1. The
    // name starts at 4, after the four characters of "c.d/".
    name.parse("c.d/e");
    EXPECT_EQ(name.getPath(), "c.d/e");
    EXPECT_EQ(name.getExtension(), "");
    EXPECT_EQ(name.getExtensionStart(), -1);
    EXPECT_EQ(name.getNameStart(), 4);
}

TEST(FilePaths, NamesResolveAgainstTheirFolder)
{
    struct Row {
        const char* folder;
        const char* name;
        const char* resolved;
    };
    // A backslash is added only when the folder is not empty and does not already end in a
    // separator of either kind. A name that starts with a separator or a drive ignores the folder.
    const Row rows[] = {
        {"save", "a.dat", "save\\a.dat"},  {"save\\", "a.dat", "save\\a.dat"}, {"save/", "a", "save/a"},
        {"", "a.dat", "a.dat"},            {"save", "\\abs", "\\abs"},         {"save", "/abs", "/abs"},
        {"save", "C:\\x.dat", "C:\\x.dat"}, {"save", "sub\\a", "save\\sub\\a"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(resolveInFolder(row.folder, row.name, CHARSET_SHIFT_JIS), row.resolved) << row.folder;
    // A folder that ends in a trail byte 0x5C still needs its separator.
    const std::string hyo = str(fixtures::HYO[CHARSET_SHIFT_JIS]);
    EXPECT_EQ(resolveInFolder(hyo, "a", CHARSET_SHIFT_JIS), hyo + "\\a");
    // Here the last byte is a real separator after the character, so no second one is added.
    EXPECT_EQ(resolveInFolder(hyo + "\\", "a", CHARSET_SHIFT_JIS), hyo + "\\a");
}

TEST(FilePaths, NamesThatLeaveTheFolder)
{
    struct Case {
        std::string name;
        int charset;
        bool leaves;
    };
    // "表" in Shift_JIS ends in the byte 0x5C, which is no separator there.
    const std::string hyo = "\x95\x5C";
    // Any part that is exactly ".." counts as leaving, even in "pic/..", which would end up in the
    // folder itself, while "..." and "a..b" are ordinary names. A colon counts as the first or
    // second character, so "c:x" leaves and "ab:c" does not. Read byte by byte, hyo followed by
    // ".." would look like a separator and a parent step; in Shift_JIS it is a single name.
    const Case cases[] = {
        {"shot", CHARSET_UTF8, false},
        {"pic/a.png", CHARSET_UTF8, false},
        {"pic\\deeper\\b", CHARSET_UTF8, false},
        {"a..b", CHARSET_UTF8, false},
        {"...", CHARSET_UTF8, false},
        {"", CHARSET_UTF8, false},
        {"..", CHARSET_UTF8, true},
        {"../x", CHARSET_UTF8, true},
        {"..\\x", CHARSET_UTF8, true},
        {"pic/../../x", CHARSET_UTF8, true},
        {"pic/..", CHARSET_UTF8, true},
        {"/tmp/x", CHARSET_UTF8, true},
        {"\\x", CHARSET_UTF8, true},
        {"C:\\x", CHARSET_UTF8, true},
        {"c:x", CHARSET_UTF8, true},
        {":alias\\x", CHARSET_UTF8, true},
        {":", CHARSET_UTF8, true},
        {"ab:c", CHARSET_UTF8, false},
        {hyo + "..", CHARSET_SHIFT_JIS, false},
        {"..\\" + hyo, CHARSET_SHIFT_JIS, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(leavesFolder(c.name, c.charset), c.leaves) << c.name;
}

TEST(FilePaths, EnginePathsBecomeUtf8WithSlashes)
{
    const std::string utf8 = str(fixtures::SAVE_HYO_SLOT_NATIVE[CHARSET_UTF8]);
    // The same path has different bytes in each charset but must give the same UTF-8 name.
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF8})
        EXPECT_EQ(toNativePath(fixtures::SAVE_HYO_SLOT[charset], charset), utf8) << charset;
    EXPECT_EQ(toNativePath("a\\b/c", CHARSET_SHIFT_JIS), "a/b/c");
}

class FileTest : public GameFolderTest {};

TEST_F(FileTest, OpenReadSeekAndClose)
{
    writeFile("a.txt", "0123456789");
    CFile file;
    EXPECT_EQ(file.getCharset(), getEngineCharset());
    // On a file that is not open, a read returns 0 without needing a buffer, and the other calls
    // return -1.
    EXPECT_EQ(file.read(nullptr, 4), 0u);
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(file.seek(0, 0), -1);
    EXPECT_EQ(file.getSize(), -1);
    EXPECT_EQ(file.close(), -1);

    EXPECT_TRUE(file.open(""));
    EXPECT_TRUE(file.open("missing.txt"));
    fs::create_directories("folder");
    // On Linux a directory can be opened for reading at the system level, so open has to refuse it
    // itself.
    EXPECT_TRUE(file.open("folder"));

    ASSERT_FALSE(file.open("a.txt"));
    EXPECT_EQ(file.getFileName(), "a.txt");
    EXPECT_EQ(file.getFilePath(), "a.txt");
    EXPECT_EQ(file.getSize(), 10);
    ASSERT_EQ(file.seek(3, 0), 0);
    char buffer[4];
    ASSERT_EQ(file.read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(file.tell(), 7);
    // Asking for the size must not move the position: tell gives 7 before and after.
    EXPECT_EQ(file.getSize(), 10);
    EXPECT_EQ(file.tell(), 7);
    // The second argument is the origin: 0 for the start, 1 for the current position, 2 for the
    // end. This goes from 7 to 5, and the next seek goes to 10 - 1 = 9, which leaves one byte to
    // read.
    ASSERT_EQ(file.seek(-2, 1), 0);
    ASSERT_EQ(file.seek(-1, 2), 0);
    EXPECT_EQ(readAll(file), "9");
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.getFileName(), "");
    EXPECT_EQ(file.getFilePath(), "");
}

TEST_F(FileTest, EachOpenReleasesTheStreamBefore)
{
    writeFile("a.txt", "a");
    writeFile("b.txt", "b");
    CFile file;
    ASSERT_FALSE(file.open("a.txt"));
    // Counted while one file is open. The loop ends with a failed open, which also releases the
    // stream before it, so the final count is one lower. A stream leaked in each round would raise
    // it instead.
    const size_t descriptors = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        ASSERT_FALSE(file.open(i % 2 ? "a.txt" : "b.txt"));
        EXPECT_TRUE(file.open("missing"));
    }
    EXPECT_EQ(openDescriptors(), descriptors - 1);
}

TEST_F(FileTest, ClonesShareOneStreamThatTheLastHolderCloses)
{
    writeFile("a.txt", "shared bytes");
    const size_t before = openDescriptors();
    auto file = std::make_shared<CFile>();
    file->setCharset(CHARSET_UTF8);
    ASSERT_FALSE(file->open("a.txt"));
    std::shared_ptr<CFile> copy = file->clone(true);
    EXPECT_EQ(copy->getCharset(), CHARSET_UTF8);
    EXPECT_EQ(copy->getFileName(), "a.txt");
    // Two objects are open but only one descriptor was added.
    EXPECT_EQ(openDescriptors(), before + 1);

    // The first to close leaves the stream to the other.
    EXPECT_EQ(file->close(), 0);
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(readAll(*copy), "shared bytes");
    EXPECT_EQ(openDescriptors(), before + 1);
    EXPECT_EQ(copy->close(), 0);
    EXPECT_EQ(openDescriptors(), before);

    // Going away releases it as well.
    ASSERT_FALSE(file->open("a.txt"));
    copy = file->clone(true);
    // Destroying the object without a close must leave the stream to the clone just as close does.
    file.reset();
    EXPECT_EQ(readAll(*copy), "shared bytes");
    copy.reset();
    EXPECT_EQ(openDescriptors(), before);

    CFile plain;
    std::shared_ptr<CFile> empty = plain.clone(false);
    EXPECT_FALSE(empty->isOpen());
    EXPECT_EQ(CFileFactory().create()->getCharset(), getEngineCharset());
}

TEST_F(FileTest, ALooseFileIsFoundIgnoringCase)
{
    writeFile("Data/Config.INI", "x");
    CFile file;
    ASSERT_FALSE(file.open("data\\config.ini"));
    EXPECT_EQ(readAll(file), "x");
    // The path stays as it was asked for; it does not take the spelling found on disk.
    EXPECT_EQ(file.getFilePath(), "data\\config.ini");
}

// Listings kept for the case-insensitive search never hide a change: one
// taken long after the folder changed is checked against the folder's time,
// and one taken right after a change is not kept, since a coarse clock may
// leave the time as it was when a file is added in the same tick.
TEST_F(FileTest, KeptListingsNeverHideAChangedFolder)
{
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    writeFile("Old/First.TXT", "first");
    // With the folder's time an hour back, the listing taken by the next open is old enough to be
    // kept.
    fs::last_write_time("Old", past);
    CFile file;
    ASSERT_FALSE(file.open("old\\first.txt"));
    EXPECT_EQ(readAll(file), "first");
    // This miss is answered while Second.TXT does not exist yet. The kept listing must not repeat
    // the answer once the file is there.
    EXPECT_TRUE(file.open("old\\second.txt"));

    // Added and removed after the listing was kept.
    writeFile("Old/Second.TXT", "second");
    ASSERT_FALSE(file.open("old\\second.txt"));
    EXPECT_EQ(readAll(file), "second");
    fs::remove("Old/First.TXT");
    EXPECT_TRUE(file.open("old\\first.txt"));

    // A file added within the same tick of the folder's clock.
    writeFile("New/A.TXT", "a");
    ASSERT_FALSE(file.open("new\\a.txt"));
    const auto tick = fs::last_write_time("New");
    writeFile("New/B.TXT", "b");
    // Puts back the time from before B.TXT was added, as a coarse clock would have left it, so the
    // folder's time gives no hint of the change.
    fs::last_write_time("New", tick);
    ASSERT_FALSE(file.open("new\\b.txt"));
    EXPECT_EQ(readAll(file), "b");

    // A folder replaced by another of the same name and time.
    fs::last_write_time("New", past);
    // This open takes a listing that may be kept, since the folder's time is now long past. It
    // knows A.TXT, which the new folder will not have.
    ASSERT_FALSE(file.open("new\\a.txt"));
    fs::rename("New", "Gone");
    writeFile("New/C.TXT", "c");
    // The new folder has the same name and time as the old one, so these two alone cannot tell
    // them apart.
    fs::last_write_time("New", past);
    EXPECT_TRUE(file.open("new\\a.txt"));
    ASSERT_FALSE(file.open("new\\c.txt"));
    EXPECT_EQ(readAll(file), "c");
    file.close();
    forgetDirectoryListings();
    // After the listings are dropped the search has to read the folder again, and it ignores case
    // in the folder's name as well as in the file's.
    EXPECT_FALSE(file.open("NEW\\c.txt"));
}

TEST_F(FileTest, MultibytePathsOpenUnderTheirUtf8Name)
{
    // The trail byte 0x5C of the Shift_JIS name is no separator.
    writeFile(str(fixtures::SAVE_HYO_SLOT_NATIVE[CHARSET_UTF8]), "slot");
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF8}) {
        CFile file;
        // The charset must be set before open, which uses it to decode the path.
        file.setCharset(charset);
        ASSERT_FALSE(file.open(str(fixtures::SAVE_HYO_SLOT[charset]))) << charset;
        EXPECT_EQ(readAll(file), "slot");
    }
}

TEST_F(FileTest, CreatingAFileCreatesItsDirectories)
{
    std::FILE* out = nullptr;
    // The opened stream is handed to the caller, who has to close it. With a null pointer, as
    // further down, the file is just created or emptied.
    ASSERT_FALSE(createFileWithDirectories("save/slot/01.dat", &out, CHARSET_SHIFT_JIS));
    ASSERT_NE(out, nullptr);
    std::fputs("first", out);
    std::fclose(out);
    EXPECT_TRUE(fs::is_directory("save/slot"));
    EXPECT_EQ(readFile("save/slot/01.dat"), "first");
    // Again: the file is truncated.
    ASSERT_FALSE(createFileWithDirectories("save\\slot\\01.dat", nullptr, CHARSET_SHIFT_JIS));
    EXPECT_EQ(readFile("save/slot/01.dat"), "");

    // No directory is made at a trail byte 0x5C.
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF8}) {
        SCOPED_TRACE(charset);
        fs::remove_all("save");
        ASSERT_FALSE(createFileWithDirectories(str(fixtures::SAVE_HYO_SLOT[charset]), nullptr, charset));
        EXPECT_TRUE(fs::exists(str(fixtures::SAVE_HYO_SLOT_NATIVE[CHARSET_UTF8])));
        // Counts files and directories at every depth below save. A directory made by splitting
        // the multibyte character would change the 3.
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator("save"), fs::recursive_directory_iterator()), 3);
    }
    // A plain file already has the name the directory would need, so creation must fail.
    writeFile("blocked", "a file where a directory should be");
    EXPECT_TRUE(createFileWithDirectories("blocked/a.dat", nullptr, CHARSET_UTF8));
    EXPECT_TRUE(createFileWithDirectories("", nullptr, CHARSET_UTF8));
}

TEST_F(FileTest, AtomicWritesReplaceTheFileWhole)
{
    // Neither save nor slot exists yet, so the first write has to create both.
    const std::string path = resolveInFolder("save", "slot\\02.dat", CHARSET_SHIFT_JIS);
    ASSERT_FALSE(writeFileAtomically(path, "old", 3, CHARSET_SHIFT_JIS));
    EXPECT_EQ(readFile("save/slot/02.dat"), "old");
    ASSERT_FALSE(writeFileAtomically(path, "newer", 5, CHARSET_SHIFT_JIS));
    EXPECT_EQ(readFile("save/slot/02.dat"), "newer");
    // The file is alone in its directory, so no temporary file was left behind by either write.
    EXPECT_EQ(std::distance(fs::directory_iterator("save/slot"), fs::directory_iterator()), 1);
    fs::create_directories("save/dir");
    // The target is an existing directory, which cannot be replaced by a file.
    EXPECT_TRUE(writeFileAtomically("save\\dir", "x", 1, CHARSET_SHIFT_JIS));
    EXPECT_EQ(fs::current_path(), m_folder.path());
}

// A fixed zone nine hours east of UTC for one test, whatever the machine's:
// a date in UTC instead of local time would then show.
struct ZoneScope {
    explicit ZoneScope(const char* zone)
    {
        // The old value is copied into a string because setenv may invalidate the pointer that
        // getenv returned. tzset then makes the C library take up the new zone.
        const char* before = std::getenv("TZ");
        had = before != nullptr;
        if (had)
            saved = before;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        // A variable that was not set is removed again, since an empty TZ does not mean the same
        // as none.
        if (had)
            ::setenv("TZ", saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    bool had = false;
    std::string saved;
};

TEST_F(FileTest, RemovingAndDatingFiles)
{
    // In a POSIX zone string the offset counts west of Greenwich, so -9 lies nine hours east.
    ZoneScope zone("JST-9");
    writeFile("save/a.dat", "x");
    // The first entry is the access time and the second the modification time. They differ so that
    // returning the wrong one shows.
    struct timespec times[2] = {{1000000000, 0}, {1300000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "save/a.dat", times, 0), 0);

    std::tm local{};
    // A mark that shows whether the day of the year is written at all. localtime_r would give 31 +
    // 28 + 12 = 71 for this date, but the function sets 0.
    local.tm_yday = 77;
    EXPECT_EQ(getFileModifiedTime(&local, "save\\a.dat", CHARSET_SHIFT_JIS), 1300000000);
    const std::time_t t = 1300000000;
    std::tm expected{};
    ::localtime_r(&t, &expected);
    EXPECT_EQ(local.tm_year, expected.tm_year);
    EXPECT_EQ(local.tm_mon, expected.tm_mon);
    EXPECT_EQ(local.tm_mday, expected.tm_mday);
    EXPECT_EQ(local.tm_hour, expected.tm_hour);
    EXPECT_EQ(local.tm_min, expected.tm_min);
    EXPECT_EQ(local.tm_wday, expected.tm_wday);
    EXPECT_EQ(local.tm_yday, 0);
    // 2011-03-13 07:06:40 UTC is 16:06 on that Sunday nine hours east.
    EXPECT_EQ(local.tm_year, 111);
    // Months count from 0, so 2 is March, and the 111 above counts years from 1900.
    EXPECT_EQ(local.tm_mon, 2);
    EXPECT_EQ(local.tm_mday, 13);
    EXPECT_EQ(local.tm_hour, 16);
    EXPECT_EQ(local.tm_min, 6);
    EXPECT_EQ(local.tm_wday, 0);
    EXPECT_EQ(getFileModifiedTime(nullptr, "save\\a.dat", CHARSET_SHIFT_JIS), 1300000000);

    std::tm untouched{};
    untouched.tm_year = 42;
    // A missing file and a folder both give 0, and the caller's structure keeps its mark of 42.
    EXPECT_EQ(getFileModifiedTime(&untouched, "save\\none.dat", CHARSET_SHIFT_JIS), 0);
    EXPECT_EQ(getFileModifiedTime(&untouched, "save", CHARSET_SHIFT_JIS), 0);
    EXPECT_EQ(untouched.tm_year, 42);

    EXPECT_FALSE(removeFile("save\\a.dat", CHARSET_SHIFT_JIS));
    EXPECT_FALSE(fs::exists("save/a.dat"));
    // The file is already gone, so a second removal reports failure; so does removing a folder, as
    // the next line shows.
    EXPECT_TRUE(removeFile("save\\a.dat", CHARSET_SHIFT_JIS));
    EXPECT_TRUE(removeFile("save", CHARSET_SHIFT_JIS));
}

} // namespace
