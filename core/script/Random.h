#pragma once

#include <cstdint>
#include <random>

namespace tolvane {

// min + (the generator's next output modulo max - min + 1), in unsigned
// 32-bit arithmetic; when that span wraps to 0 (the whole range) the output
// is added unreduced. The core draws with 0 and 65535.
int32_t randomRange(std::mt19937& generator, int32_t min, int32_t max);

} // namespace tolvane
