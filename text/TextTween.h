#pragma once

#include "graphics/IDisplayObject.h"

#include <cstdint>

namespace tolvane {

// One per-character effect tween in the registry: param 0 left, 1 top,
// 2 alpha, 3 x scale, 4 y scale, 5 rotate, anything else none (0, a handle
// never registered). The appearance form (out false) runs from the current
// value plus diff back to the current value and sets the start at once, so
// that the target never shows before its delay; the clear form runs from
// the current value to the current value plus diff. The target must outlive
// the tween or have it finished first.
int32_t makeTextTween(int32_t param, IDisplayObject* target, float diff, int32_t ease, int32_t time,
                      uint32_t delay, int32_t yoyo, bool out);

} // namespace tolvane
