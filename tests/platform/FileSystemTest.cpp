#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tolvane-fs-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        m_root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    std::string at(const std::string& relative) const { return (m_root / relative).string(); }
    void write(const std::string& relative, const std::string& data) const
    {
        fs::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary) << data;
    }
    std::string contentOf(std::FILE* file) const
    {
        std::string data;
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, file))
            data.append(buffer, n);
        std::fclose(file);
        return data;
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(m_root / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_root;
};

TEST_F(FileSystemTest, BackslashesBecomeSlashes)
{
    EXPECT_EQ(toNativeSeparators("a\\b/c\\"), "a/b/c/");
    EXPECT_EQ(toNativeSeparators("\xe8\xa1\xa8\\x"), "\xe8\xa1\xa8/x");
}

TEST_F(FileSystemTest, ADirectoryIsNoFileToRead)
{
    fs::create_directories(m_root / "dir");
    EXPECT_EQ(openFileForReading(at("dir")), nullptr);
    EXPECT_EQ(openFileForReading(at("DIR")), nullptr);
    EXPECT_EQ(openFileForReading(""), nullptr);
    EXPECT_EQ(openFileForReading(at("missing")), nullptr);
    int64_t seconds = 0;
    EXPECT_TRUE(getModificationTime(at("dir"), seconds));
}

TEST_F(FileSystemTest, MissingNamesAreMatchedIgnoringCaseComponentByComponent)
{
    write("Game/BG/Title.png", "title");
    write("Game/bgm/theme.ogg", "theme");
    struct Row {
        const char* asked;
        const char* found; // nullptr: not found
    };
    const Row rows[] = {
        {"Game/BG/Title.png", "Game/BG/Title.png"},
        {"game/bg/title.PNG", "Game/BG/Title.png"},
        {"GAME/BGM/THEME.OGG", "Game/bgm/theme.ogg"},
        {"game//bg/./title.png", "Game/BG/./Title.png"},
        {"game/bg/title.pn", nullptr},
        {"game/bgx/title.png", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        std::FILE* file = openFileForReading(at(row.asked));
        if (!row.found) {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(findPathIgnoringCase(at(row.asked)), "");
            continue;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(contentOf(file), row.found[5] == 'B' ? "title" : "theme");
        EXPECT_EQ(fs::path(findPathIgnoringCase(at(row.asked))).lexically_normal(),
                  (m_root / row.found).lexically_normal());
    }
    // Relative names are matched against the current directory.
    const fs::path previous = fs::current_path();
    fs::current_path(m_root);
    std::FILE* file = openFileForReading("GAME/bg/TITLE.png");
    fs::current_path(previous);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(contentOf(file), "title");
}

TEST_F(FileSystemTest, OfSeveralCaseMatchesTheBytewiseSmallestWins)
{
    write("a.TXT", "upper");
    write("a.txt", "lower");
    write("A.txt", "first");
    std::FILE* file = openFileForReading(at("a.Txt"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(contentOf(file), "first");
}

TEST_F(FileSystemTest, AtomicReplaceSwapsTheWholeContent)
{
    const std::string target = at("save.dat");
    ASSERT_FALSE(replaceFileAtomically(target, "first", 5));
    EXPECT_EQ(read("save.dat"), "first");
    ::chmod(target.c_str(), 0600);
    const std::string big(100000, 'x');
    ASSERT_FALSE(replaceFileAtomically(target, big.data(), big.size()));
    EXPECT_EQ(read("save.dat"), big);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_FALSE(replaceFileAtomically(target, "", 0));
    EXPECT_EQ(read("save.dat"), "");
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1);
}

TEST_F(FileSystemTest, AFailedReplaceLeavesTheTargetAndNoTemporaryFile)
{
    EXPECT_TRUE(replaceFileAtomically(at("nofolder/save.dat"), "x", 1));
    EXPECT_TRUE(replaceFileAtomically("", "x", 1));
    fs::create_directories(m_root / "taken" / "inner");
    EXPECT_TRUE(replaceFileAtomically(at("taken"), "x", 1));
    EXPECT_TRUE(fs::is_directory(m_root / "taken" / "inner"));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root), fs::directory_iterator()), 1);
}

TEST_F(FileSystemTest, DirectoriesFilesAndTimes)
{
    EXPECT_FALSE(makeDirectory(at("d")));
    EXPECT_FALSE(makeDirectory(at("d")));
    write("f", "x");
    EXPECT_TRUE(makeDirectory(at("f")));
    EXPECT_TRUE(deleteFile(at("d")));
    EXPECT_FALSE(deleteFile(at("f")));
    EXPECT_TRUE(deleteFile(at("f")));

    std::FILE* created = createFileForWriting(at("d/new.bin"));
    ASSERT_NE(created, nullptr);
    std::fputs("abc", created);
    std::fclose(created);
    EXPECT_EQ(read("d/new.bin"), "abc");
    EXPECT_EQ(createFileForWriting(at("missing/new.bin")), nullptr);

    const std::string path = at("d/new.bin");
    struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    int64_t seconds = 0;
    ASSERT_FALSE(getModificationTime(at("D/NEW.bin"), seconds));
    EXPECT_EQ(seconds, 1234567890);
    const std::tm local = toLocalTime(seconds);
    const std::time_t t = 1234567890;
    std::tm expected{};
    ::localtime_r(&t, &expected);
    EXPECT_EQ(local.tm_year, expected.tm_year);
    EXPECT_EQ(local.tm_hour, expected.tm_hour);
    EXPECT_EQ(local.tm_sec, expected.tm_sec);
}

TEST_F(FileSystemTest, TheCurrentDirectoryChanges)
{
    const fs::path previous = fs::current_path();
    EXPECT_FALSE(changeCurrentDirectory(m_root.string()));
    EXPECT_EQ(fs::current_path(), fs::canonical(m_root));
    EXPECT_TRUE(changeCurrentDirectory(at("missing")));
    EXPECT_TRUE(changeCurrentDirectory(""));
    fs::current_path(previous);
}

} // namespace
