// Names resolved inside a folder: every route out of it (absolute names,
// "..", links on the way or at the end) is refused, and a file replaced
// through a temporary file keeps its old bytes whenever the write fails.
#include "platform/CFolderFileWriter.h"
#include "platform/FileSystem.h"
#include "platform/FolderPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder "game" with a file, a folder and links of every kind beside a
// folder "outside" that holds a secret.
struct Folders {
    Folders()
    {
        char pattern[] = "/tmp/tolvane-folder-XXXXXX";
        root = mkdtemp(pattern);
        game = root / "game";
        fs::create_directories(game / "data/deep");
        fs::create_directories(root / "outside");
        std::ofstream(game / "data/file.txt") << "inside";
        std::ofstream(root / "outside/secret.txt") << "secret";
        fs::create_directory_symlink(root / "outside", game / "out");
        fs::create_symlink(root / "outside/secret.txt", game / "secret.lnk");
        fs::create_directory_symlink(game / "data", game / "inner");
        fs::create_symlink(game / "data/file.txt", game / "data/same.lnk");
        // A relative link is resolved from the folder that holds it: two steps up from game/data
        // is the root, so this one leads to outside.
        fs::create_symlink("../../outside", game / "data/up");
    }
    ~Folders()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor;
        // links are removed themselves, not followed.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string folder() const { return game.string(); }
    fs::path root;
    fs::path game;
};

} // namespace

TEST(FolderPaths, EveryRouteOutIsRefused)
{
    Folders f;
    struct Case {
        const char* name;
        FolderEntry entry;
    };
    // Links are refused wherever they lead: inner and data/same.lnk point back into game and still
    // fail. data/.. is refused although it would resolve to game itself. out/new/file.txt is
    // REFUSED and not MISSING, as the link comes before the missing part, while a name that goes
    // on below a plain file counts as MISSING.
    const Case cases[] = {
        {"data/file.txt", FolderEntry::FOUND},
        {"./data//file.txt", FolderEntry::FOUND},
        {"data/deep", FolderEntry::FOUND},
        {"data/missing.txt", FolderEntry::MISSING},
        {"new/folder/file.txt", FolderEntry::MISSING},
        {"data/file.txt/below", FolderEntry::MISSING},
        {"../outside/secret.txt", FolderEntry::REFUSED},
        {"data/../../outside/secret.txt", FolderEntry::REFUSED},
        {"data/..", FolderEntry::REFUSED},
        {"/etc/passwd", FolderEntry::REFUSED},
        {"", FolderEntry::REFUSED},
        {".", FolderEntry::REFUSED},
        {"out/secret.txt", FolderEntry::REFUSED},
        {"out", FolderEntry::REFUSED},
        {"secret.lnk", FolderEntry::REFUSED},
        {"inner/file.txt", FolderEntry::REFUSED},
        {"data/same.lnk", FolderEntry::REFUSED},
        {"data/up/secret.txt", FolderEntry::REFUSED},
        {"out/new/file.txt", FolderEntry::REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findInFolder(f.folder(), c.name), c.entry);
        const int fd = openInFolderForReading(f.folder(), c.name);
        // data/deep is FOUND but is a folder, which can't be opened for reading; the .txt ending
        // sets the files apart from it.
        const bool readable = c.entry == FolderEntry::FOUND && std::string(c.name).ends_with(".txt");
        EXPECT_EQ(fd >= 0, readable);
        // A MISSING name fails to open too, so ELOOP is what marks a refusal. errno is looked at
        // before closeDescriptor, which might change it.
        if (fd < 0 && c.entry == FolderEntry::REFUSED) {
            EXPECT_EQ(errno, ELOOP);
        }
        closeDescriptor(fd);
    }
}

TEST(FolderPaths, ReadsMatchCaseOnlyWhenAsked)
{
    Folders f;
    int fd = openInFolderForReading(f.folder(), "DATA/File.TXT");
    ASSERT_GE(fd, 0);
    char bytes[16] = {};
    EXPECT_EQ(readAt(fd, bytes, sizeof bytes, 0), 6u);
    EXPECT_EQ(std::string(bytes), "inside");
    EXPECT_EQ(getDescriptorSize(fd), 6);
    closeDescriptor(fd);
    EXPECT_LT(openInFolderForReading(f.folder(), "DATA/File.TXT", false), 0);
    // A link found by its name in another case is still a link.
    EXPECT_LT(openInFolderForReading(f.folder(), "OUT/secret.txt"), 0);
    EXPECT_EQ(errno, ELOOP);
    // Neither a folder nor a pipe is read.
    EXPECT_LT(openInFolderForReading(f.folder(), "data/deep/"), 0);
    // A plain open of a pipe for reading blocks until somebody opens it for writing. Nobody does
    // here, so such an open would hang the test.
    ASSERT_EQ(mkfifo((f.game / "pipe").c_str(), 0600), 0);
    EXPECT_LT(openInFolderForReading(f.folder(), "pipe"), 0);
}

TEST(FolderPaths, DeletesOnlyInside)
{
    Folders f;
    // deleteInFolder returns true when it fails. The first three names lead to the secret by a
    // link, a nested link and "..", and data/deep is refused as a folder even though it is empty.
    EXPECT_TRUE(deleteInFolder(f.folder(), "out/secret.txt"));
    EXPECT_TRUE(deleteInFolder(f.folder(), "data/up/secret.txt"));
    EXPECT_TRUE(deleteInFolder(f.folder(), "../outside/secret.txt"));
    EXPECT_TRUE(deleteInFolder(f.folder(), "data/deep"));
    EXPECT_EQ(readText(f.root / "outside/secret.txt"), "secret");
    EXPECT_FALSE(deleteInFolder(f.folder(), "data/file.txt"));
    EXPECT_FALSE(fs::exists(f.game / "data/file.txt"));
}

TEST(FolderPaths, ReplacementsMakeFoldersAndRefuseLinks)
{
    Folders f;
    EXPECT_FALSE(replaceInFolder(f.folder(), "made/deeper/new.txt", "new", 3));
    EXPECT_EQ(readText(f.game / "made/deeper/new.txt"), "new");
    EXPECT_FALSE(replaceInFolder(f.folder(), "data/file.txt", "replaced", 8));
    EXPECT_EQ(readText(f.game / "data/file.txt"), "replaced");
    for (const char* name : {"out/secret.txt", "out/new.txt", "secret.lnk", "inner/file.txt", "data/same.lnk",
                             "data/up/new.txt", "../outside/new.txt", "data/deep"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(replaceInFolder(f.folder(), name, "x", 1));
    }
    EXPECT_EQ(readText(f.root / "outside/secret.txt"), "secret");
    // Exactly one entry, the secret itself: neither a new.txt nor a temporary file was made on the
    // far side of a link.
    EXPECT_EQ(std::distance(fs::directory_iterator(f.root / "outside"), fs::directory_iterator()), 1);
    // Renaming a new file over the link would spare the secret's bytes but put a plain file in the
    // link's place, so the link is checked as well.
    EXPECT_TRUE(fs::is_symlink(f.game / "secret.lnk"));
    // A missing folder is made whole, as the save folder may be.
    EXPECT_FALSE(replaceInFolder((f.root / "later/save").string(), "a.png", "png", 3));
    EXPECT_EQ(readText(f.root / "later/save/a.png"), "png");
}

TEST(FolderPaths, AWriteThatFailsKeepsTheOldFile)
{
    Folders f;
    const std::string old(3000, 'o');
    std::ofstream(f.game / "data/keep.bin") << old;
    // A file size limit in a child of its own stands for a full disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child answers by exit code, since a test failure recorded in it would not reach the
    // parent: 10 to 13 tell which step went wrong. _exit skips destructors, so the child does not
    // delete the folder the parent still reads, and the writer's temporary file has to be gone
    // without its destructor's help.
    if (child == 0) {
        // By default this signal would end the child at the limit; ignored, it lets the write fail
        // with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(10);
        CFolderFileWriter writer;
        if (writer.open(f.folder(), "data/keep.bin"))
            _exit(11);
        const std::string chunk(1000, 'n');
        bool failed = false;
        // Eight chunks make 8000 bytes against a limit of 4096. write stands left of the || so
        // that it is still called after a failure, and commit must then fail too.
        for (int i = 0; i < 8; ++i)
            failed = writer.write(chunk.data(), chunk.size()) || failed;
        if (!failed)
            _exit(12);
        _exit(writer.commit() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readText(f.game / "data/keep.bin"), old);
    // Nothing is left beside it, and a writer given up leaves nothing either.
    {
        CFolderFileWriter writer;
        ASSERT_FALSE(writer.open(f.folder(), "data/keep.bin"));
        EXPECT_FALSE(writer.write("new", 3));
    }
    EXPECT_EQ(readText(f.game / "data/keep.bin"), old);
    size_t entries = 0;
    // A name starting with .keep.bin adds 100, so a single leftover beside the five expected
    // entries gives 105 and stands out from an ordinary miscount.
    for (const auto& entry : fs::directory_iterator(f.game / "data"))
        entries += entry.path().filename().string().starts_with(".keep.bin") ? 100 : 1;
    EXPECT_EQ(entries, 5u) << "file.txt, keep.bin, deep, same.lnk, up";
}

TEST(FolderPaths, AReplacedFileKeepsItsRights)
{
    Folders f;
    std::ofstream(f.game / "data/private.txt") << "old";
    // 0600 differs from the 0644 a new file gets under the common umask of 022, so rights not
    // carried over would show.
    ASSERT_EQ(chmod((f.game / "data/private.txt").c_str(), 0600), 0);
    EXPECT_FALSE(replaceInFolder(f.folder(), "data/private.txt", "new", 3));
    struct stat st {};
    ASSERT_EQ(stat((f.game / "data/private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
