/*
 * Builds one float tween that drives a single display property of a target and hands it to the
 * registry, returning its handle.
 */
#include "text/TextTween.h"

#include "graphics/TTween.h"
#include "graphics/TweenRegistry.h"

#include <functional>

namespace tolvane {

int32_t makeTextTween(int32_t param, IDisplayObject* target, float diff, int32_t ease, int32_t time,
                      uint32_t delay, int32_t yoyo, bool out)
{
    // With the range checked here, the default case below can only be param 5.
    if (!target || param < 0 || param > 5)
        return 0;
    float current = 0;
    std::function<void(float)> setter;
    switch (param) {
    case 0:
        current = target->getLeft();
        setter = [target](float v) { target->setLeft(v); };
        break;
    case 1:
        current = target->getTop();
        setter = [target](float v) { target->setTop(v); };
        break;
    case 2:
        current = target->getAlpha();
        setter = [target](float v) { target->setAlpha(v); };
        break;
    case 3:
        current = target->getXScale();
        setter = [target](float v) { target->setXScale(v); };
        break;
    case 4:
        current = target->getYScale();
        setter = [target](float v) { target->setYScale(v); };
        break;
    default:
        current = target->getRotate();
        setter = [target](float v) { target->setRotate(v); };
        break;
    }
    // With alpha 1 and diff -1, the appearance form runs 0 to 1 and the clear form 1 to 0.
    float from = out ? current : current + diff;
    float to = out ? current + diff : current;
    if (!out)
        setter(from);
    // A negative time becomes 0, where a plain cast would give a huge duration.
    uint32_t duration = time > 0 ? static_cast<uint32_t>(time) : 0;
    // The setter is moved into the tween here, so the start value has to be set before this.
    auto* tween = new TTween<float>(std::move(setter), from, to, duration, delay);
    tween->ease = ease;
    int32_t handle = registerTween(tween);
    tween->yoyoCount = yoyo;
    return handle;
}

} // namespace tolvane
