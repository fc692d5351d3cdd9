/*
 * Checks the helpers around program start: choosing the pack, preparing the save folder, fitting
 * paths to the engine charset, composing the boot failure text and joining the arguments. Most
 * tests work inside a GameFolder, a temporary directory that is also the current one, and the
 * table tests make a new one per row so that rows cannot affect each other. The current directory,
 * the settings and the charset belong to the whole process, so GameFolder resets them at its end.
 */
#include "app/StartUp.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/EngineCharset.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

// A game folder of its own, made the current directory.
struct GameFolder {
    GameFolder()
    {
        // mkdtemp() writes the real name over the X's, so the pattern must be a writable array.
        char pattern[] = "/tmp/tolvane-start-XXXXXX";
        root = mkdtemp(pattern);
        old = fs::current_path();
        fs::current_path(root);
        const char* home = std::getenv("HOME");
        oldHome = home ? std::optional<std::string>(home) : std::nullopt;
    }
    ~GameFolder()
    {
        // Go back first, so that the process does not stand in a directory that is being removed.
        fs::current_path(old);
        fs::remove_all(root);
        if (oldHome)
            setenv("HOME", oldHome->c_str(), 1);
        CDynamicVariables::destroyInstance();
        setEngineCharset(CHARSET_SHIFT_JIS);
    }
    void touch(const std::string& name) { std::ofstream(root + "/" + name) << "x"; }
    std::string root;
    fs::path old;
    std::optional<std::string> oldHome;
};

TEST(StartUp, PackChoice)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* executable;
        const char* chosen;
    };
    const Case cases[] = {
        {"own pack first", {"game.pfs", "root.pfs"}, "game.exe", "game.pfs"},
        {"then root.pfs", {"root.pfs"}, "game.exe", "root.pfs"},
        {"else the program itself", {}, "game.exe", "game.exe"},
        {"a name without a dot", {"tolvane.pfs"}, "tolvane", "tolvane.pfs"},
        {"only the last dot", {"my.game.pfs"}, "my.game.bin", "my.game.pfs"},
        {"a folder is no pack", {}, "game", "game"},
    };
    for (const Case& c : cases) {
        GameFolder f;
        for (const std::string& file : c.files)
            f.touch(file);
        // touch() makes regular files only, so the directory for this row needs a step of its own.
        if (std::string(c.name) == "a folder is no pack")
            fs::create_directory(f.root + "/game.pfs");
        // The last extension gives way to .pfs, so my.game.bin looks for my.game.pfs. The result
        // is a bare name without the folder.
        EXPECT_EQ(chooseRootArchive(f.root + "/" + c.executable), c.chosen) << c.name;
    }
}

TEST(StartUp, SaveFolder)
{
    struct Case {
        const char* name;
        const char* savePath;
        int csidl;
        bool noSave;
        std::string expected; // below the game folder unless it starts with '~'
        bool created;
    };
    const Case cases[] = {
        {"empty is the game folder", "", -1, false, "", true},
        {"below the game folder", "save", -1, false, "/save", true},
        {"two levels", "Maker\\Game", -1, false, "/Maker/Game", true},
        {"not made without saving", "save", -1, true, "/save", false},
        {"below the documents", "Maker\\Game", 5, false, "~/Documents/Maker/Game", true},
        {"an unknown folder falls back to the game folder", "save", 9999, false, "/save", true},
    };
    for (const Case& c : cases) {
        GameFolder f;
        // HOME points into the temporary folder, so the documents row builds
        // home/Documents/Maker/Game there and the destructor removes it.
        setenv("HOME", (f.root + "/home").c_str(), 1);
        CDynamicVariables& s = *CDynamicVariables::getInstance();
        s.setString("ini.SavePath", c.savePath);
        s.setValue("ini.SavePathCSIDL", int32_t(c.csidl));
        s.setValue("ini.NoSave", c.noSave);
        // Index 0 is defined even for an empty std::string and gives the null character, so such a
        // row takes the second branch.
        std::string expected = c.expected[0] == '~' ? f.root + "/home" + c.expected.substr(1) : f.root + c.expected;
        std::string folder = prepareSaveFolder(f.root);
        EXPECT_EQ(folder, expected) << c.name;
        EXPECT_EQ(fs::is_directory(folder), c.created) << c.name;
    }
}

TEST(StartUp, PathsThatShiftJisCannotHoldStayUsable)
{
    GameFolder f;
    setEngineCharset(CHARSET_SHIFT_JIS);
    // "é" has no Shift_JIS form: the copy becomes relative to the game folder.
    EXPECT_EQ(engineCopyOfPath("/home/José/games/demo/save", "/home/José/games/demo"), "save");
    // Two levels up from games/demo is the shared /home/José, so the name that cannot be converted
    // drops out of the result.
    EXPECT_EQ(engineCopyOfPath("/home/José/.local/share/demo", "/home/José/games/demo"),
              "../../.local/share/demo");
    // Japanese names convert.
    EXPECT_EQ(engineCopyOfPath("/ゲーム", "/"), "/\x83\x51\x81\x5B\x83\x80");
    setEngineCharset(CHARSET_UTF8);
    // UTF-8 can hold the name, so the absolute path comes back unchanged.
    EXPECT_EQ(engineCopyOfPath("/home/José/games", "/home/José"), "/home/José/games");
}

TEST(StartUp, BootFailureTextListsPackAndPatches)
{
    GameFolder f;
    f.touch("game.pfs");
    f.touch("game.pfs.000");
    f.touch("game.pfs.002");
    // Patch suffixes have three digits: 000, 002 and 999 are listed as 0, 2 and 999 despite the
    // gaps, while the four digits of 1000 keep that file out.
    f.touch("game.pfs.999");
    f.touch("game.pfs.1000");
    CDynamicVariables& s = *CDynamicVariables::getInstance();
    setEngineCharset(CHARSET_UTF8);
    s.setString("SaveDataPath", "save");
    s.setString("ini.Boot", "main.iet");
    std::string expected = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + f.root +
                           "/game.pfs <OK>\nパッチファイル状況: 0 2 999 \nホームディレクトリ: " + f.root +
                           "\nセーブディレクトリ: save\n起動スクリプトパス: main.iet\n";
    EXPECT_EQ(bootFailureText("game.pfs", f.root), expected);
    EXPECT_NE(bootFailureText("none.pfs", f.root).find("none.pfs <NG>\nパッチファイル状況: \n"), std::string::npos);
}

TEST(StartUp, ArgumentsJoinIntoTheCommandLine)
{
    const char* argv[] = {"tolvane", "/p", "1234", "hello world", "say \"hi\"", ""};
    // argv[0] is dropped. A space brings double quotes, a double quote inside brings single ones,
    // and an empty argument is kept as a quoted one.
    EXPECT_EQ(joinArguments(6, const_cast<char**>(argv)), "/p 1234 \"hello world\" 'say \"hi\"' \"\"");
    EXPECT_EQ(joinArguments(1, const_cast<char**>(argv)), "");
}

} // namespace
