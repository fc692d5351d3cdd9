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
    bool clearRequested = false;
    int32_t nextHandle = 1;
    // Kept between steps, so that a steady step allocates nothing.
    std::vector<int32_t> ended;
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
    // A step started from inside a step (a callback that runs a frame)
    // would delete tweens the outer step is still updating.
    if (r.stepping)
        return;
    r.stepping = true;
    // Setters and callbacks may finish or stop any tween, themselves
    // included, or register new ones, but never change the active map while
    // it is walked (new ones go to pending); ended tweens are deleted after
    // the walk so that a callback that looks one up still finds it.
    r.ended.clear();
    for (auto& [handle, tween] : r.active) {
        if (tween->update(now))
            r.ended.push_back(handle);
    }
    for (int32_t handle : r.ended)
        r.active.erase(handle);
    r.ended.clear();
    r.stepping = false;
    if (r.clearRequested) {
        r.clearRequested = false;
        clearTweens();
        return;
    }
    for (auto& [handle, tween] : r.pending)
        r.active[handle] = std::move(tween);
    r.pending.clear();
}

void clearTweens()
{
    Registry& r = registry();
    if (r.stepping) {
        // Deleted when the step is over; until then they only stop.
        r.clearRequested = true;
        for (auto& [handle, tween] : r.active)
            tween->stop();
        for (auto& [handle, tween] : r.pending)
            tween->stop();
        return;
    }
    TweenMap active = std::move(r.active);
    TweenMap pending = std::move(r.pending);
    r.active.clear();
    r.pending.clear();
}

} // namespace tolvane
