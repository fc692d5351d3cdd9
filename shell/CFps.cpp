/*
 * Compares the time since mark with the frame's budget, then sleeps, runs on or flags the frame
 * late.
 */
#include "shell/CFps.h"

#include "platform/IClock.h"

#include <cmath>

namespace tolvane {

void CFps::wait()
{
    IClock& clock = IClock::current();
    uint32_t now = clock.now();
    frameTime = now;
    if (noWait) {
        mark = 0;
        skipDraw = false;
        return;
    }
    if (mark == 0) {
        mark = now;
        skipDraw = false;
        return;
    }
    uint32_t elapsed = now - mark;
    if (elapsed >= 1000) {
        carry = 0.0f;
        skipDraw = false;
        mark = now;
        interval = 1000.0f / static_cast<float>(framesPerSecond);
        return;
    }
    float budget = interval + carry;
    float e = budget - static_cast<float>(elapsed);
    if (e < 0.0f) {
        // mark stays and the budget is carried whole: 20 ms into a 16.7 ms slot, the next call has
        // 33.3 ms from the same start.
        carry = budget;
        skipDraw = true;
        return;
    }
    if (e < 1.0f) {
        mark = now;
        carry = e;
        skipDraw = false;
        return;
    }
    clock.sleep(static_cast<uint32_t>(std::floor(e)));
    uint32_t t = clock.now();
    carry = e - static_cast<float>(t - now);
    mark = t;
    frameTime = t;
    skipDraw = false;
}

} // namespace tolvane
