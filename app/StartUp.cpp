/*
 * Runs the program from its arguments to its exit status. runTolvane() works in a fixed order:
 * arguments, game folder and root archive, settings, single-instance lock, SDL, save folder, then
 * the window and its loop. The helpers before it work out paths and message texts, and several of
 * them read the shared settings store, so they can be called only between the reading of the
 * settings and destroyInstance(). File names without a folder are looked up in the current
 * directory, which is why the change into the game folder comes before the search for the archive.
 */
#include "app/StartUp.h"

#include "app/CMainWindow.h"
#include "core/CTolvaneServices.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/CFile.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "foundation/FilePaths.h"
#include "foundation/PackRegistry.h"
#include "graphics/CSurface.h"
#include "graphics/TweenRegistry.h"
#include "platform/CSdlRuntime.h"
#include "platform/CSdlWindowSystem.h"
#include "platform/CSingleInstanceLock.h"
#include "platform/OsHelpers.h"
#include "shell/CommandLine.h"
#include "shell/EngineSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace tolvane {

namespace {

// "/games/a/run" gives "/games/a", "/run" gives "/", and a bare "run" gives an empty string, which
// callers must tell apart from the root.
std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The stat() check is needed because fopen() can open a folder for reading on Linux; the fopen()
// then proves that this user may read the file.
bool opens(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// Every missing folder along the path; true on failure.
bool makeFolders(const std::string& path)
{
    std::string done;
    size_t i = 0;
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos)
            end = path.size();
        // For "/a/b" the prefixes are "", "/a" and "/a/b"; the empty one before the leading slash
        // is skipped.
        done = path.substr(0, end);
        if (!done.empty() && mkdir(done.c_str(), 0755) != 0 && errno != EEXIST)
            return true;
        i = end + 1;
    }
    struct stat st {};
    // EEXIST is also what mkdir() reports when a plain file has the name, so the end result is
    // checked once more.
    return stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// Drops the leading folders both paths share, climbs out of what is left of base and goes down the
// rest of path: "/home/g/save" seen from "/home/app" is "../g/save". Equal paths give ".". It
// compares text alone, so links and ".." parts are not resolved.
std::string relativeTo(const std::string& path, const std::string& base)
{
    auto split = [](const std::string& p) {
        std::vector<std::string> parts;
        size_t i = 0;
        while (i < p.size()) {
            size_t end = p.find('/', i);
            if (end == std::string::npos)
                end = p.size();
            if (end > i)
                parts.push_back(p.substr(i, end - i));
            i = end + 1;
        }
        return parts;
    };
    std::vector<std::string> a = split(path);
    std::vector<std::string> b = split(base);
    size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common])
        ++common;
    std::string out;
    for (size_t i = common; i < b.size(); ++i)
        out += out.empty() ? ".." : "/..";
    for (size_t i = common; i < a.size(); ++i)
        out += (out.empty() ? "" : "/") + a[i];
    return out.empty() ? "." : out;
}

// Without a display the program runs on SDL's offscreen driver.
void chooseVideoDriver()
{
    // A variable that is set but empty counts as not set.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    if ((driver && *driver) || (x && *x) || (w && *w))
        return;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::fprintf(stderr, "No display found: running headless on SDL's offscreen video driver.\n");
}

void showError(const std::string& text)
{
    IWindowSystem::current().showMessageBox(nullptr, "起動エラー", text);
}

std::string screenSizeText(int width, int height)
{
    return "system.iniの画面サイズが不正です。\nWIDTH: " + std::to_string(width) + "\nHEIGHT: " +
           std::to_string(height) + "\n幅と高さは1から" + std::to_string(CSurface::MAX_SIDE) + "までです。\n";
}

} // namespace

std::string joinArguments(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (!text.empty())
            text += ' ';
        // An empty argument is quoted too, or it would vanish from the text: -s, "my file" and an
        // empty one become -s "my file" "".
        if (a.find(' ') != std::string::npos || a.empty()) {
            char quote = a.find('"') == std::string::npos ? '"' : '\'';
            text += quote + a + quote;
        } else {
            text += a;
        }
    }
    return text;
}

std::string chooseRootArchive(const std::string& executablePath)
{
    std::string name = nameOf(executablePath);
    size_t dot = name.rfind('.');
    // "game.x86" becomes "game.pfs". A dot at the very start is part of the name, so ".game"
    // becomes ".game.pfs".
    std::string own = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ARCHIVE_EXTENSION;
    if (opens(own))
        return own;
    if (opens("root.pfs"))
        return "root.pfs";
    return name;
}

std::string prepareSaveFolder(const std::string& gameFolder)
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    std::string savePath = settings->getString("ini.SavePath");
    int32_t csidl = settings->getInt("ini.SavePathCSIDL");
    if (savePath.empty())
        return gameFolder;
    // The setting may be written with Windows separators: "save\data" becomes "save/data", which
    // makeFolders() can then split.
    for (char& c : savePath)
        if (c == '\\')
            c = '/';
    std::string base = gameFolder;
    // A negative number asks for no special folder, so the path stays below the game folder.
    if (csidl >= 0) {
        std::string special = getSpecialFolderPath(csidl);
        // An unknown folder never means the file system's root.
        if (!special.empty())
            base = special;
    }
    std::string folder = base + "/" + savePath;
    if (!settings->getBool("ini.NoSave"))
        makeFolders(folder);
    return folder;
}

std::string engineCopyOfPath(const std::string& nativePath, const std::string& gameFolder)
{
    if (getEngineCharset() == CHARSET_UTF8)
        return nativePath;
    // Converts there and back: a character that Shift_JIS lacks does not survive the trip, so the
    // result differs from the native path and the relative form is used instead.
    std::string sjis = utf8ToSjis(nativePath);
    if (sjisToUtf8(sjis) == nativePath)
        return sjis;
    return utf8ToSjis(relativeTo(nativePath, gameFolder));
}

std::string bootFailureText(const std::string& rootArchive, const std::string& gameFolder)
{
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    // Reading the first character of an empty string is defined and gives a null character, so an
    // empty name takes the relative branch.
    std::string archive = rootArchive[0] == '/' ? rootArchive : gameFolder + "/" + rootArchive;
    std::string text = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + archive;
    text += opens(archive) ? " <OK>" : " <NG>";
    text += "\nパッチファイル状況: ";
    // Tries the suffixes .000 to .999 and does not stop at a gap: with .000 and .002 present the
    // line reads "0 2 ".
    for (int n = 0; n < 1000; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        if (opens(archive + suffix))
            text += std::to_string(n) + " ";
    }
    int charset = getEngineCharset();
    text += "\nホームディレクトリ: " + gameFolder;
    // The settings hold text in the engine charset, while the message box text is UTF-8;
    // gameFolder is native already and needs no conversion.
    text += "\nセーブディレクトリ: " + engineTextToUtf8(settings->getString("SaveDataPath"), charset);
    text += "\n起動スクリプトパス: " + engineTextToUtf8(settings->getString("ini.Boot"), charset);
    text += "\n";
    return text;
}

int runTolvane(int argc, char** argv, std::shared_ptr<CTolvaneServices> services)
{
    std::map<std::string, std::string> arguments;
    std::string commandLine = joinArguments(argc, argv);
    parseCommandLine(commandLine.c_str(), arguments);
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    settings->setValue("ApplicationArguments", arguments);
    setEngineCharset(CHARSET_UTF8);

    std::string executable = getExecutablePath();
    std::string gameFolder = folderOf(executable);
    // A failure is reported but does not end the start; relative names then resolve against the
    // old current directory.
    if (!gameFolder.empty() && chdir(gameFolder.c_str()) != 0)
        std::fprintf(stderr, "cannot enter the game folder %s\n", gameFolder.c_str());
    // Kept relative: the game folder's own name never passes through the
    // engine charset.
    std::string rootArchive = chooseRootArchive(executable);
    setRootArchivePath(rootArchive);

    readSystemIni();

    // Static, so the lock object lives until the process ends and not just until this function
    // returns.
    static CSingleInstanceLock instanceLock;
    std::string instanceName = settings->getString("ini.PreventMultipleProcess");
    // The settings pointer dangles after this call, so a caller has to return at once.
    auto quickExit = [] {
        CDynamicVariables::destroyInstance();
        return 0;
    };
    // Only a copy that runs means a second instance; any other failure is
    // told once the message box can show, and the game runs unguarded.
    std::string lockFailure;
    if (!instanceName.empty()) {
        const CSingleInstanceLock::RESULT lock = instanceLock.acquire(instanceName);
        if (lock == CSingleInstanceLock::HELD_ELSEWHERE)
            return quickExit();
        if (lock == CSingleInstanceLock::FAILED)
            lockFailure = "多重起動防止のロックを取得できませんでした。ロックなしで起動します。\n" +
                          instanceLock.getError();
    }

    settings->setString("ApplicationPath", engineCopyOfPath(executable, gameFolder));
    settings->setString("GameDataPath", engineCopyOfPath(gameFolder, gameFolder));

    // Must come before CSdlRuntime::start(), since SDL reads the variable when its video part
    // starts.
    chooseVideoDriver();
    uint32_t subsystems = CSdlRuntime::VIDEO | CSdlRuntime::EVENTS | CSdlRuntime::TIMER | CSdlRuntime::AUDIO;
    if (CSdlRuntime::start(subsystems)) {
        // There is no window system yet to show a box, so the message goes to stderr.
        std::fprintf(stderr, "起動エラー: %s\n", CSdlRuntime::lastError().c_str());
        CDynamicVariables::destroyInstance();
        return 1;
    }
    auto system = std::make_unique<CSdlWindowSystem>();
    IWindowSystem::setCurrent(system.get());
    // Undoes the start in reverse: the window system is withdrawn, then deleted, then SDL stops.
    // Any window has to be gone by now.
    auto finish = [&](int status) {
        IWindowSystem::setCurrent(nullptr);
        system.reset();
        CSdlRuntime::stop(subsystems);
        return status;
    };
    if (!lockFailure.empty())
        IWindowSystem::current().showMessageBox(nullptr, "警告", lockFailure);

    if (settings->getBool("ini.ScreenSaver")) {
        // Windows starts a screen saver with /p for the small preview and /s for the real run. The
        // preview quits without a window, and a start with neither shows just the title.
        bool preview = arguments.count("p") || arguments.count("P");
        bool run = arguments.count("s") || arguments.count("S");
        if (preview)
            return finish(quickExit());
        if (!run) {
            IWindowSystem::current().showMessageBox(nullptr, "", settings->getString("ini.ScreenSaverTitle"));
            return finish(quickExit());
        }
    }

    std::string saveFolder = prepareSaveFolder(gameFolder);
    settings->setString("SaveDataPath", engineCopyOfPath(saveFolder, gameFolder));
    setNativeLibraryFolder(gameFolder);

    // Frameless wins when both settings are on.
    uint32_t style = settings->getBool("ini.Frameless")   ? WS_POPUP
                     : settings->getBool("ini.Resizable") ? WS_OVERLAPPEDWINDOW
                                                          : (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    const int width = settings->getInt("ini.Width");
    const int height = settings->getInt("ini.Height");
    if (width < 1 || height < 1 || width > CSurface::MAX_SIDE || height > CSurface::MAX_SIDE) {
        showError(screenSizeText(width, height));
        CDynamicVariables::destroyInstance();
        return finish(1);
    }
    int status = 0;
    {
        // The inner scope destroys the window, and with it its hold on the core, before the
        // settings, the native libraries, the tweens and SDL are released below.
        auto window = std::make_unique<CMainWindow>(services);
        if (window->create(CWindow::CENTERED, CWindow::CENTERED, width, height, nullptr, "Tolvane", "", style, SW_SHOW, nullptr)) {
            // One box only: when the window told the cause itself, no other.
            if (!window->getHwnd())
                showError("ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。");
            else if (!window->isFailureShown())
                showError(bootFailureText(rootArchive, gameFolder));
            status = 1;
        } else {
            window->run();
        }
    }
    CDynamicVariables::destroyInstance();
    freeNativeLibraries();
    clearTweens();
    return finish(status);
}

} // namespace tolvane
