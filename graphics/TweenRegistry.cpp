#include "graphics/TweenRegistry.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace tolvane {

namespace {

using TweenMap = std::unordered_map<int32_t, std::unique_ptr<ITween>>;

struct Registry {
    TweenMap active;
    TweenMap pending;
    bool stepping = false;
    int32_t nextHandle = 1;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

int32_t registerTween(ITween* tween)
{
    if (!tween)
        return 0;
    Registry& r = registry();
    int32_t handle = r.nextHandle;
    r.nextHandle = handle == INT32_MAX ? 1 : handle + 1;
    (r.stepping ? r.pending : r.active)[handle].reset(tween);
    return handle;
}

ITween* findTween(int32_t handle)
{
    Registry& r = registry();
    if (auto it = r.active.find(handle); it != r.active.end())
        return it->second.get();
    if (auto it = r.pending.find(handle); it != r.pending.end())
        return it->second.get();
    return nullptr;
}

void finishTween(int32_t handle)
{
    if (handle == 0)
        return;
    if (ITween* tween = findTween(handle))
        tween->finish();
}

void stopTween(int32_t handle)
{
    if (handle == 0)
        return;
    if (ITween* tween = findTween(handle))
        tween->stop();
}

void updateTweens(uint32_t now)
{
    Registry& r = registry();
    r.stepping = true;
    // Setters and callbacks may finish other tweens or register new ones,
    // but never change the active map while it is walked (new ones go to
    // pending); ended tweens are deleted after the walk so that a callback
    // that looks one up still finds it.
    std::vector<int32_t> ended;
    for (auto& [handle, tween] : r.active) {
        if (tween->update(now))
            ended.push_back(handle);
    }
    for (int32_t handle : ended)
        r.active.erase(handle);
    r.stepping = false;
    for (auto& [handle, tween] : r.pending)
        r.active[handle] = std::move(tween);
    r.pending.clear();
}

void clearTweens()
{
    Registry& r = registry();
    TweenMap active = std::move(r.active);
    TweenMap pending = std::move(r.pending);
    r.active.clear();
    r.pending.clear();
}

} // namespace tolvane
