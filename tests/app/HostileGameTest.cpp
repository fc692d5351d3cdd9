// The program itself, run as a child in a game folder of its own, against
// hostile data: packs whose members claim four gibibytes, screen sizes no
// surface can have, and every way the single-instance lock can go. Peak
// memory is the child's own, as wait4 reports it.
#include "platform/CSingleInstanceLock.h"
#include "tools/CPackWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace tolvane;
namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr const char* BOOT_FAILURE = "起動スクリプトの読み込みに失敗しました。";
constexpr const char* LOCK_FAILURE = "多重起動防止のロックを取得できませんでした。";
constexpr const char* SIZE_FAILURE = "system.iniの画面サイズが不正です。";
// The trace of the scenario's first line: the game ran.
constexpr const char* GAME_RAN = "main.iet(";

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string systemIni(const std::string& width)
{
    return "[WINDOWS]\nWIDTH=" + width +
           "\nHEIGHT=240\nBOOT=main.iet\nCHARSET=UTF-8\nNO_SAVE=1\n"
           "PREVENT_MULTIPLE_PROCESS=tolvane-hostile\nDEBUG_MODE=1\nDEBUG_LEVEL=3\n";
}

struct ChildRun {
    int status = -1;
    long peakKilobytes = 0;
    std::string errors;
};

// A game folder below the build tree, where the program is linked in under
// the name "game", so that it finds "game.pfs" beside itself.
struct GameFolder {
    GameFolder()
    {
        std::string pattern = std::string(TOLVANE_SCRATCH_DIR) + "/hostile-XXXXXX";
        root = mkdtemp(pattern.data());
        fs::create_directory(root / "runtime", root);
        fs::permissions(root / "runtime", fs::perms::owner_all);
        std::error_code linked;
        fs::create_hard_link(TOLVANE_PROGRAM, root / "game", linked);
        if (linked)
            fs::copy_file(TOLVANE_PROGRAM, root / "game");
    }
    ~GameFolder()
    {
        std::error_code ignored;
        fs::permissions(root / "foreign", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }
    // Writes the pack; the named member then claims four gibibytes.
    void pack(const std::map<std::string, std::string>& members, const std::string& claiming = "")
    {
        CPackWriter writer;
        writer.setVersion(0);
        for (const auto& [name, data] : members)
            writer.addMember(name, data);
        ASSERT_FALSE(writer.write((root / "game.pfs").string())) << writer.getError();
        if (claiming.empty())
            return;
        // Version '0' records: a 260-byte name, the offset, the size.
        std::string bytes = readText(root / "game.pfs");
        const size_t at = bytes.find(claiming + std::string(1, '\0'));
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + 260 + 4, 4, std::string(4, '\xff'));
        std::ofstream(root / "game.pfs", std::ios::binary | std::ios::trunc) << bytes;
    }
    ChildRun run(const std::string& runtime)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            for (const char* dropped : {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_", "XDG_RUNTIME_DIR=", "ASAN_OPTIONS="})
                if (entry.starts_with(dropped))
                    entry.clear();
            if (!entry.empty())
                env.push_back(entry);
        }
        env.push_back("SDL_VIDEODRIVER=offscreen");
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
        // The display libraries keep allocations to the end; leaks are the
        // unit tests' to find.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string program = (root / "game").string();
        const std::string log = (root / "errors.log").string();
        std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ChildRun result;
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return result;
        int status = 0;
        rusage usage{};
        EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.peakKilobytes = usage.ru_maxrss;
        result.errors = readText(log);
        return result;
    }
    std::string runtime() const { return (root / "runtime").string(); }
    fs::path root;
};

const std::string SCENARIO = "[var name=t.ran data=1]\n[return]\n";

// The smaller peak of two runs, so that one run slowed or swollen by the
// machine's other work does not count.
ChildRun betterOfTwo(GameFolder& f)
{
    ChildRun first = f.run(f.runtime());
    ChildRun second = f.run(f.runtime());
    return first.peakKilobytes <= second.peakKilobytes ? first : second;
}

} // namespace

// Each claim damages the pack as a whole: the boot fails with the pack's
// own error, and nothing near the claimed size is ever allocated.
TEST(HostileGame, MembersClaimingFourGibibytesFailWithThePackError)
{
    // The program's own floor (the GL stack alone holds over 100 MB here,
    // sanitizers a few hundred more) is that of a pack that is no archive
    // at all, which fails on the same path; a claim acted on would add
    // gibibytes to it.
    constexpr long MARGIN = 100 * 1024;
    GameFolder plain;
    std::ofstream(plain.root / "game.pfs") << "no archive";
    const ChildRun floor = betterOfTwo(plain);
    ASSERT_NE(floor.errors.find(BOOT_FAILURE), std::string::npos) << floor.errors;
    const long allowed = floor.peakKilobytes + MARGIN;
    const std::map<std::string, std::string> members = {
        {"main.iet", "[lyc id=bg file=bg.psd]\n[lyc id=photo file=photo.jpg]\n" + SCENARIO},
        {"system.ini", systemIni("320")},
        {"bg.psd", "8BPS"},
        {"photo.jpg", "\xff\xd8\xff"},
    };
    for (const char* claiming : {"main.iet", "system.ini", "bg.psd", "photo.jpg"}) {
        SCOPED_TRACE(claiming);
        GameFolder f;
        f.pack(members, claiming);
        const ChildRun run = betterOfTwo(f);
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_NE(run.errors.find(BOOT_FAILURE), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find(GAME_RAN), std::string::npos) << run.errors;
        EXPECT_LT(run.peakKilobytes, allowed);
    }
}

TEST(HostileGame, ScreenSizesNoSurfaceCanHaveAreToldAsSuch)
{
    for (const char* width : {"100000", "-640", "0", "16385"}) {
        SCOPED_TRACE(width);
        GameFolder f;
        f.pack({{"main.iet", SCENARIO}, {"system.ini", systemIni(width)}});
        const ChildRun run = f.run(f.runtime());
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find(SIZE_FAILURE), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(std::string("WIDTH: ") + width), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find(BOOT_FAILURE), std::string::npos) << run.errors;
    }
}

// Only a lock another running copy holds means a second instance, which
// leaves quietly; any other failure is told and the game runs unguarded.
TEST(HostileGame, TheSingleInstanceLockFailsLoudlyUnlessAnotherCopyHoldsIt)
{
    struct Case {
        const char* what;
        bool quiet;
    };
    const Case cases[] = {
        {"held by another copy", true},
        {"folder missing", false},
        {"folder of another user", false},
        {"folder open to others", false},
        {"free", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFolder f;
        f.pack({{"main.iet", SCENARIO}, {"system.ini", systemIni("320")}});
        std::string runtime = f.runtime();
        CSingleInstanceLock holder;
        const std::string what = c.what;
        if (what == "held by another copy") {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ASSERT_EQ(holder.acquire("tolvane-hostile"), CSingleInstanceLock::ACQUIRED);
            unsetenv("XDG_RUNTIME_DIR");
        } else if (what == "folder missing") {
            runtime = (f.root / "missing").string();
        } else if (what == "folder of another user") {
            runtime = (f.root / "foreign").string();
            fs::create_directory(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
            // Without the right to give it away, the root folder is another user's.
            if (chown(runtime.c_str(), 65534, 65534) != 0)
                runtime = "/";
        } else if (what == "folder open to others") {
            fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        }
        const ChildRun run = f.run(runtime);
        EXPECT_EQ(run.status, 0) << run.errors;
        const bool told = run.errors.find(LOCK_FAILURE) != std::string::npos;
        const bool ran = run.errors.find(GAME_RAN) != std::string::npos;
        EXPECT_EQ(told, !c.quiet && what != "free") << run.errors;
        EXPECT_EQ(ran, !c.quiet) << run.errors;
    }
}
