/*
 * Loads shared libraries once per path, keeps their handles in a process-wide map and calls text
 * functions they export. One mutex guards the map and the loading but not the exported call
 * itself, so freeNativeLibraries must not run while a call is still in progress.
 */
#include "platform/NativeLibrary.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace tolvane {

namespace {

std::mutex& libraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, void*>& libraries()
{
    static std::map<std::string, void*> loaded;
    return loaded;
}

void* loadLibrary(const std::string& nativePath)
{
    std::string path = nativePath.find('/') == std::string::npos ? "./" + nativePath : nativePath;
    // Held across both the lookup and dlopen: two threads loading the same path would otherwise
    // take two references, while the map leads to only one dlclose.
    std::lock_guard<std::mutex> lock(libraryMutex());
    auto it = libraries().find(path);
    if (it != libraries().end())
        return it->second;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed load is not remembered, so the next call tries again.
    if (handle)
        libraries()[path] = handle;
    return handle;
}

} // namespace

std::string callNativeFunction(const std::string& nativePath, const std::string& method,
                               const std::string& parameter)
{
    void* library = loadLibrary(nativePath);
    if (!library || method.empty())
        return std::string();
    using Function = const char* (*)(const char*);
    using Release = void (*)(const char*);
    auto function = reinterpret_cast<Function>(dlsym(library, method.c_str()));
    auto release = reinterpret_cast<Release>(dlsym(library, "Delete"));
    // Without "Delete" the returned text could not be freed.
    if (!function || !release)
        return std::string();
    const char* result = function(parameter.c_str());
    if (!result)
        return std::string();
    // Copied first, because the pointer is dead after release.
    std::string text(result);
    release(result);
    return text;
}

void freeNativeLibraries()
{
    std::lock_guard<std::mutex> lock(libraryMutex());
    for (auto& [path, handle] : libraries())
        dlclose(handle);
    libraries().clear();
}

} // namespace tolvane
