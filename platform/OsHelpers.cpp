#include "platform/OsHelpers.h"

#include "platform/FolderPaths.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

extern char** environ;

namespace tolvane {

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string home()
{
    std::string h = env("HOME");
    return h.empty() || h[0] != '/' ? "" : h;
}

// XDG_<NAME>_DIR from user-dirs.dirs, with $HOME expanded; fallback below
// HOME when the file does not name it.
std::string userDir(const std::string& name, const std::string& fallback)
{
    std::string h = home();
    if (h.empty())
        return "";
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/')
        config = h + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    std::string key = "XDG_" + name + "_DIR=";
    while (std::getline(file, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0)
            value = h + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return h + "/" + fallback;
}

std::string baseDir(const char* variable, const std::string& fallback)
{
    std::string v = env(variable);
    if (!v.empty() && v[0] == '/')
        return v;
    std::string h = home();
    return h.empty() ? "" : h + "/" + fallback;
}

std::string g_pluginFolder;
std::map<std::string, void*> g_modules;

bool isUrl(const std::string& text)
{
    size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

bool start(const std::vector<std::string>& arguments, pid_t& pid)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0;
}

// No zombie is left behind by a program nobody waits for.
void reapLater(pid_t pid)
{
    std::thread([pid] {
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// The desktop's opener with the target as its one argument. A target that
// begins with '-' would be read as an option of it and is refused, as is
// one a C string would cut short.
bool startOpener(const std::string& target, pid_t& pid)
{
    if (target.empty() || target[0] == '-' || target.find('\0') != std::string::npos)
        return true;
    return start({"xdg-open", target}, pid);
}

int32_t exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 0;
}

// Loads the plug-in found inside the plug-in folder by a route without
// links (FolderPaths.h), through the descriptor that was checked, so the
// file loaded is the file found. nullptr on failure.
void* loadPluginFile(const std::string& name)
{
    // Plug-in names keep their case, as the loader's own names do.
    const int fd = openInFolderForReading(g_pluginFolder, name, false);
    if (fd < 0)
        return nullptr;
    void* handle = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    return handle;
}

// A name ending in ".dll" is also tried as ".so".
void* loadPlugin(std::string name)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (g_pluginFolder.empty())
        return nullptr;
    void* handle = loadPluginFile(name);
    if (!handle && name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
        handle = loadPluginFile(name.substr(0, name.size() - 4) + ".so");
    return handle;
}

} // namespace

std::string getExecutablePath()
{
    // readlink truncates silently: grow until the whole path fits.
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return "";
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string getSpecialFolderPath(int csidl)
{
    switch (csidl) {
    case 0:  // desktop
    case 16: // desktop directory
    case 25: // common desktop
        return userDir("DESKTOP", "Desktop");
    case 5: // personal documents
    case 46:
        return userDir("DOCUMENTS", "Documents");
    case 13: // music
        return userDir("MUSIC", "Music");
    case 14: // video
        return userDir("VIDEOS", "Videos");
    case 39: // pictures
        return userDir("PICTURES", "Pictures");
    case 26: // application data
        return baseDir("XDG_CONFIG_HOME", ".config");
    case 28: // local application data
    case 35: // common application data
        return baseDir("XDG_DATA_HOME", ".local/share");
    case 40: // the user's profile
        return home();
    default:
        return "";
    }
}

bool getOsVersion(int& major, int& minor)
{
    major = 10;
    minor = 0;
    return false;
}

std::vector<std::string> splitArguments(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

bool shellExecute(const std::string& file, const std::string& parameters, bool wait, int32_t* exitCode)
{
    if (exitCode)
        *exitCode = 0;
    if (file.empty())
        return true;
    std::vector<std::string> args;
    struct stat st {};
    const bool url = isUrl(file);
    const bool regular = !url && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const bool program = regular && access(file.c_str(), X_OK) == 0;
    if (program) {
        // A program in the current folder, not one of PATH's.
        args.push_back(file.find('/') == std::string::npos ? "./" + file : file);
    } else if (!url && !regular) {
        if (file.find('/') != std::string::npos)
            return true;
        args.push_back(file);
    }
    // The opener takes the target alone.
    const bool opener = args.empty();
    if (!opener)
        for (std::string& word : splitArguments(parameters))
            args.push_back(std::move(word));
    pid_t pid = 0;
    if (opener ? startOpener(file, pid) : start(args, pid))
        return true;
    int status = 0;
    if (wait) {
        pid_t got;
        do {
            got = waitpid(pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        if (exitCode && got == pid)
            *exitCode = exitCodeOf(status);
        return false;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
        if (exitCode)
            *exitCode = exitCodeOf(status);
        return false;
    }
    if (exitCode)
        *exitCode = PROCESS_STILL_ACTIVE;
    reapLater(pid);
    return false;
}

bool openUrl(const std::string& url)
{
    pid_t pid = 0;
    if (startOpener(url, pid))
        return true;
    // The game does not wait for the browser.
    reapLater(pid);
    return false;
}

void writeClipboardText(const std::string& utf8)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    // A failure is not reported: the text simply does not arrive. On X11
    // the first text a process puts there is not served to other programs
    // (SDL 2.26); setting it twice makes every text readable.
    SDL_SetClipboardText(utf8.c_str());
    SDL_SetClipboardText(utf8.c_str());
}

std::string readClipboardText()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText())
        return std::string();
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    SDL_free(text);
    return result;
}

void setNativeLibraryFolder(const std::string& folder)
{
    g_pluginFolder = folder;
    while (g_pluginFolder.size() > 1 && g_pluginFolder.back() == '/')
        g_pluginFolder.pop_back();
}

std::string callNativeFunction(const std::string& module, const std::string& function,
                               const std::string& parameter)
{
    void* handle = nullptr;
    auto it = g_modules.find(module);
    if (it != g_modules.end()) {
        handle = it->second;
    } else {
        handle = loadPlugin(module);
        if (!handle)
            return "";
        g_modules[module] = handle;
    }
    using Call = const char* (*)(const char*);
    using Release = void (*)(const char*);
    auto call = reinterpret_cast<Call>(dlsym(handle, function.c_str()));
    if (!call)
        return "";
    const char* result = call(parameter.c_str());
    if (!result)
        return "";
    std::string copy(result);
    auto release = reinterpret_cast<Release>(dlsym(handle, "Delete"));
    if (!release)
        return "";
    release(result);
    return copy;
}

void freeNativeLibraries()
{
    for (auto& [name, handle] : g_modules)
        dlclose(handle);
    g_modules.clear();
}

} // namespace tolvane
