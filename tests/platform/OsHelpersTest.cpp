/*
 * Exercises the operating system helpers against real files, processes and environment variables:
 * folders, plug-ins, program starts, the URL opener and the single-instance lock. Scratch gives a
 * test its own folder and puts changed variables back, and the plug-in fixture and the fake opener
 * build on it. In the calls that report success as a bool, false means success and true means
 * failure. The plug-in folder and the loaded modules outlive single calls, so the fixture has to
 * free and reset them after each test.
 */
#include "platform/CSingleInstanceLock.h"
#include "platform/OsHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

// A temporary folder and the environment variables a test changes.
struct Scratch {
    Scratch()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tolvane-os-XXXXXX";
        root = mkdtemp(pattern);
    }
    ~Scratch()
    {
        for (auto& [name, value] : saved) {
            // An empty optional marks a variable that did not exist before. It is removed again,
            // which differs from setting it to an empty text.
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(root);
    }
    void set(const std::string& name, const char* value)
    {
        // Only the first change of a name records the old value. A test that sets XDG_CONFIG_HOME
        // twice would otherwise restore its own first value.
        if (!saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    void write(const std::string& relative, const std::string& text)
    {
        // An output stream creates the file but not its folders, so they have to exist first.
        fs::create_directories((fs::path(root) / relative).parent_path());
        std::ofstream(root + "/" + relative) << text;
    }
    std::string root;
    std::map<std::string, std::optional<std::string>> saved;
};

TEST(OsHelpers, ExecutablePathIsTheRunningProgram)
{
    std::string path = getExecutablePath();
    EXPECT_EQ(path, fs::canonical("/proc/self/exe").string());
    EXPECT_NE(path.find("platform_os_test"), std::string::npos);
}

TEST(OsHelpers, SpecialFoldersComeFromTheXdgFolders)
{
    Scratch s;
    s.set("HOME", s.root.c_str());
    s.set("XDG_CONFIG_HOME", nullptr);
    s.set("XDG_DATA_HOME", nullptr);
    // The file covers three forms: a path starting with $HOME, which is expanded, an absolute
    // path, which is taken as it is, and a relative one, which falls back to the Music folder
    // under HOME.
    s.write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                      "XDG_DOCUMENTS_DIR=\"/data/docs\"\n"
                                      "XDG_MUSIC_DIR=\"relative/is/ignored\"\n");
    struct Case {
        int csidl;
        std::string expected;
    };
    // Numbers 0 and 16 share the desktop folder. Folders not named in the file get their default
    // under HOME, and unsupported numbers give an empty text.
    const Case cases[] = {
        {0, s.root + "/Schreibtisch"}, {16, s.root + "/Schreibtisch"}, {5, "/data/docs"},
        {13, s.root + "/Music"},       {14, s.root + "/Videos"},      {39, s.root + "/Pictures"},
        {26, s.root + "/.config"},     {28, s.root + "/.local/share"}, {40, s.root},
        {37, ""},                      {-1, ""},                       {9999, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getSpecialFolderPath(c.csidl), c.expected) << "folder " << c.csidl;

    // The new config folder is never created, so the desktop goes from the configured
    // "Schreibtisch" back to the default "Desktop". This also shows that the variables are read
    // again on later calls.
    s.set("XDG_CONFIG_HOME", (s.root + "/cfg").c_str());
    s.set("XDG_DATA_HOME", "not/absolute");
    EXPECT_EQ(getSpecialFolderPath(26), s.root + "/cfg");
    EXPECT_EQ(getSpecialFolderPath(28), s.root + "/.local/share") << "a relative XDG value is ignored";
    EXPECT_EQ(getSpecialFolderPath(0), s.root + "/Desktop") << "no user-dirs.dirs in the new config folder";

    s.set("HOME", nullptr);
    EXPECT_EQ(getSpecialFolderPath(5), "") << "nothing to resolve: the caller falls back to the game folder";
}

TEST(OsHelpers, VersionIsAStatedConstant)
{
    // Both start values differ from the expected ones, so the test passes only if the call writes
    // both.
    int major = 0;
    int minor = -1;
    EXPECT_FALSE(getOsVersion(major, minor));
    EXPECT_EQ(major, 10);
    EXPECT_EQ(minor, 0);
}

class Plugins : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy_file(TOLVANE_ECHO_PLUGIN, s.root + "/echo.so");
        fs::copy_file(TOLVANE_LEAKY_PLUGIN, s.root + "/leaky.so");
        fs::create_directories(s.root + "/sub");
        // The second copy lets path tests reach a plug-in in a subfolder without naming the one at
        // the top.
        fs::copy_file(TOLVANE_ECHO_PLUGIN, s.root + "/sub/echo.so");
        setNativeLibraryFolder(s.root + "/");
    }
    void TearDown() override
    {
        // Modules keep their state while loaded, so without this call counters would carry over
        // into the next test. It runs before the Scratch member removes the files.
        freeNativeLibraries();
        setNativeLibraryFolder("");
    }
    Scratch s;
};

TEST_F(Plugins, CallsAnExportAndReleasesItsText)
{
    // This call also counts: the plug-in's counter then stands at 1, and the next two "count"
    // calls return 2 and 3.
    EXPECT_EQ(callNativeFunction("echo.so", "shout", "hello"), "HELLO");
    EXPECT_EQ(callNativeFunction("echo.so", "count", ""), "2") << "the same module stays loaded with its state";
    // With the file gone, a further answer can only come from the module already in memory.
    fs::remove(s.root + "/echo.so");
    EXPECT_EQ(callNativeFunction("echo.so", "count", ""), "3") << "loaded once, kept until freed";
    EXPECT_EQ(callNativeFunction("echo.so", "missing", "x"), "");
    EXPECT_EQ(callNativeFunction("echo.so", "nothing", "x"), "");
    freeNativeLibraries();
    EXPECT_EQ(callNativeFunction("echo.so", "count", ""), "") << "freed, and gone from the folder";
}

TEST_F(Plugins, ResultsWithoutDeleteAreNotUsed)
{
    // An empty text is the same result as for a missing export, so the caller cannot tell the two
    // apart.
    EXPECT_EQ(callNativeFunction("leaky.so", "hello", ""), "");
}

TEST_F(Plugins, NamesResolveInsideTheGameFolderOnly)
{
    struct Case {
        const char* name;
        std::string expected;
    };
    // "ABC" means the plug-in was found and called; an empty text means the name was refused or
    // not found. "sub/../echo.so" is refused although it would end inside the folder, so any ".."
    // step in these names is enough to fail.
    const Case cases[] = {
        {"sub/echo.so", "ABC"},
        {"sub\\echo.so", "ABC"},
        {"echo.dll", "ABC"}, // the desktop system's name of the same plug-in
        {"ECHO.DLL", ""},    // but names keep their case
        {"../echo.so", ""},
        {"sub/../echo.so", ""},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", ""},
        {"libc.so.6", ""}, // never the system's search path
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callNativeFunction(c.name, "shout", "abc"), c.expected) << c.name;
}

// A link in the game folder loads nothing, wherever it points: at a plug-in
// outside, through a folder outside, or at one inside.
TEST_F(Plugins, LinksInTheGameFolderLoadNothing)
{
    Scratch outside;
    fs::copy_file(TOLVANE_ECHO_PLUGIN, outside.root + "/echo.so");
    fs::create_symlink(outside.root + "/echo.so", s.root + "/linked.so");
    fs::create_directory_symlink(outside.root, s.root + "/out");
    fs::create_symlink(s.root + "/echo.so", s.root + "/alias.so");
    fs::create_directory_symlink(s.root + "/sub", s.root + "/inner");
    // The link is asked for as viaDll.dll, so the check for links must also hold after the ending
    // has been changed to .so.
    fs::create_symlink(outside.root + "/echo.so", s.root + "/viaDll.so");
    for (const char* name : {"linked.so", "out/echo.so", "out\\echo.so", "alias.so", "inner/echo.so", "viaDll.dll"})
        EXPECT_EQ(callNativeFunction(name, "shout", "abc"), "") << name;
    // Without this check the loop above would also pass if loading were broken altogether.
    EXPECT_EQ(callNativeFunction("echo.so", "shout", "abc"), "ABC") << "the plain file still loads";
}

TEST_F(Plugins, AModuleThatFailedToLoadIsTriedAgain)
{
    // A failed load must not be remembered, or the same name would still fail once the file has
    // been copied in.
    EXPECT_EQ(callNativeFunction("later.so", "shout", "x"), "");
    fs::copy_file(TOLVANE_ECHO_PLUGIN, s.root + "/later.so");
    EXPECT_EQ(callNativeFunction("later.so", "shout", "x"), "X");
}

TEST(OsHelpers, ShellExecuteRunsWithAnArgumentVector)
{
    Scratch s;
    // The script writes each argument followed by a bar, so word limits stay visible, and ends
    // with 7 to give a code that cannot be mistaken for a default.
    s.write("tool.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args.txt\"\nexit 7\n");
    // A file written through a stream has no execute permission of its own.
    chmod((s.root + "/tool.sh").c_str(), 0755);
    int code = 0;
    // Waiting is needed here, as args.txt is read right afterwards. The double blank separates
    // words without making an empty one, which leaves four words.
    EXPECT_FALSE(shellExecute(s.root + "/tool.sh", "one  two;rm $(id) `x`", true, &code));
    EXPECT_EQ(code, 7);
    std::ifstream args(s.root + "/args.txt");
    std::string text((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "one|two;rm|$(id)|`x`|") << "no shell ever reads the parameters";

    EXPECT_TRUE(shellExecute("", "", true, nullptr));
    EXPECT_TRUE(shellExecute("--help", "", false, nullptr)) << "never an option of the opener";
}

TEST(ShellExecute, ParameterTextSplitsIntoWords)
{
    // Blanks and tabs separate words only outside quotes. Quotes are dropped and join with the
    // text beside them, a quoted nothing still makes one empty word, and a missing end quote takes
    // the rest of the text. Shell signs such as $( and ; are plain characters.
    struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"-c 'exit 3'", {"-c", "exit 3"}},
        {"a  b\tc", {"a", "b", "c"}},
        {"\"two words\" x", {"two words", "x"}},
        // One kind of quote inside the other stays as it is.
        {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
        {"''", {""}},
        {"pre\"fix suf\"fix", {"prefix suffix"}},
        {"$(rm -rf x); echo", {"$(rm", "-rf", "x);", "echo"}},
        {"'unclosed quote", {"unclosed quote"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitArguments(c.text), c.words) << c.text;
}

TEST(ShellExecute, WaitingGivesTheExitCode)
{
    // A program ended by a signal reports 128 plus the signal number, so SIGTERM gives 143. The $$
    // is filled in by the started sh, which therefore ends itself.
    struct {
        const char* file;
        const char* parameters;
        int32_t code;
    } cases[] = {
        {"sh", "-c 'exit 3'", 3},
        {"true", "", 0},
        {"false", "", 1},
        {"sh", "-c 'kill -TERM $$'", 128 + 15},
    };
    for (const auto& c : cases) {
        int32_t code = -1;
        EXPECT_FALSE(shellExecute(c.file, c.parameters, true, &code)) << c.file;
        EXPECT_EQ(code, c.code) << c.parameters;
    }
}

TEST(ShellExecute, NotWaitingReportsStillActiveWhileItRuns)
{
    int32_t code = -1;
    // A call that waited for the sleep would take at least three seconds and miss the limit below.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(shellExecute("sleep", "3", false, &code));
    EXPECT_EQ(code, PROCESS_STILL_ACTIVE);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(ShellExecute, NothingStartedIsAFailureWithCodeZero)
{
    // The last name holds shell syntax but is looked up as one program name, so neither part of it
    // runs.
    for (const char* file : {"", "no-such-program-anywhere", "/no/such/path/x", "true; touch x"}) {
        int32_t code = -1;
        EXPECT_TRUE(shellExecute(file, "", true, &code)) << file;
        EXPECT_EQ(code, 0) << file;
    }
}

// The desktop's opener replaced by a script that notes its arguments.
struct FakeOpener : Scratch {
    // PATH is cut down to the folder of the fake, so no real opener can be found. The script
    // therefore calls mv by its full path. The base class restores PATH afterwards.
    FakeOpener()
    {
        // Written whole and then renamed, so that it is never read half done.
        write("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > " + root + "/bin/part\n/bin/mv " + root +
                                  "/bin/part " + root + "/bin/opened.txt\n");
        chmod((root + "/bin/xdg-open").c_str(), 0755);
        set("PATH", (root + "/bin").c_str());
    }
    // What the opener was given so far, once it has ended.
    std::string opened()
    {
        // The opener may still be running when openUrl returns, so this waits up to 500 times 10
        // ms, about five seconds. After that the text is empty and the caller's comparison fails.
        for (int tries = 0; tries < 500 && !fs::exists(root + "/bin/opened.txt"); ++tries)
            usleep(10000);
        std::ifstream in(root + "/bin/opened.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST(OpenUrl, TheOpenerGetsTheTargetAloneAndNeverAnOption)
{
    FakeOpener f;
    EXPECT_FALSE(openUrl("https://example.com/?a=1&b=$(id)"));
    EXPECT_EQ(f.opened(), "https://example.com/?a=1&b=$(id)|");

    const std::string refused[] = {"", "-", "--help", "-a https://example.com/", std::string("https://x\0--y", 13)};
    for (const std::string& url : refused)
        EXPECT_TRUE(openUrl(url)) << url;
}

TEST(OpenUrl, ShellExecuteHandsAUrlToTheSameOpenerWithoutItsParameters)
{
    FakeOpener f;
    int32_t code = -1;
    EXPECT_FALSE(shellExecute("https://example.com/", "--new-window x", true, &code));
    // The start value of -1 is replaced by 0, so a URL handed to the opener reports a code too.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(f.opened(), "https://example.com/|");
}

TEST(OpenUrl, AMissingOpenerIsAFailure)
{
    Scratch s;
    s.set("PATH", "/nonexistent-tolvane-path");
    EXPECT_TRUE(openUrl("https://example.com/"));
}

TEST(SingleInstance, ASecondHolderIsRefused)
{
    Scratch s;
    s.set("XDG_RUNTIME_DIR", s.root.c_str());
    std::string path = CSingleInstanceLock::pathFor("../game/ゲーム");
    EXPECT_EQ(fs::path(path).parent_path(), s.root) << "game data never chooses the folder";
    // The name is the hexadecimal form of the text's UTF-8 bytes, so "../" becomes 2e2e2f. No
    // slash is left that could lead to another folder.
    EXPECT_EQ(fs::path(path).filename(), "tolvane-2e2e2f67616d652fe382b2e383bce383a0.lock");
    {
        CSingleInstanceLock first;
        // Both holders live in the same process, so the lock must belong to the object: a lock
        // kept per process would let the second one through.
        CSingleInstanceLock second;
        EXPECT_EQ(first.acquire("../game/ゲーム"), CSingleInstanceLock::ACQUIRED);
        EXPECT_EQ(second.acquire("../game/ゲーム"), CSingleInstanceLock::HELD_ELSEWHERE);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        CSingleInstanceLock other;
        EXPECT_EQ(other.acquire("another game"), CSingleInstanceLock::ACQUIRED);
    }
    CSingleInstanceLock again;
    EXPECT_EQ(again.acquire("../game/ゲーム"), CSingleInstanceLock::ACQUIRED) << "released with its holder";

    std::string trap = CSingleInstanceLock::pathFor("trap");
    // The link points at a file that does not exist. Opening through it for creation would make
    // that file, which is what the last check looks for.
    fs::create_symlink(s.root + "/elsewhere", trap);
    CSingleInstanceLock symlinked;
    EXPECT_EQ(symlinked.acquire("trap"), CSingleInstanceLock::FAILED);
    EXPECT_FALSE(fs::exists(s.root + "/elsewhere")) << "a symlink is never followed";
}

} // namespace
