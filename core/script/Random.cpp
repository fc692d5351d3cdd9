/*
 * Maps one generator output onto an inclusive range: for 5 to 7 the span is 3, so output 10 gives
 * 6.
 */
#include "core/script/Random.h"

namespace tolvane {

int32_t randomRange(std::mt19937& generator, int32_t min, int32_t max)
{
    const uint32_t u = static_cast<uint32_t>(generator());
    const uint32_t low = static_cast<uint32_t>(min);
    const uint32_t span = static_cast<uint32_t>(max) - low + 1u;
    return static_cast<int32_t>(low + (span == 0 ? u : u % span));
}

} // namespace tolvane
