/*
 * Turns elapsed time into a frame number, rounding down: 100 ms at 40 ms is frame 2.
 */
#include "media/FrameCount.h"

#include <cmath>

namespace tolvane {

uint32_t frameAt(uint32_t elapsedMs, float interval)
{
    const float frame = std::floor(float(elapsedMs) / interval);
    // The negated test also catches NaN, which 0 / 0 gives.
    if (!(frame >= 0.0f))
        return 0;
    if (frame >= 4294967040.0f)
        return 0xFFFFFF00u;
    return uint32_t(frame);
}

} // namespace tolvane
