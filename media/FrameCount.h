#pragma once

#include <cstdint>

namespace tolvane {

// The frame that elapsed milliseconds fall in, at interval ms a frame; a
// huge elapsed time or a tiny interval saturates instead of overflowing the
// conversion (an infinite interval stays at frame 0).
uint32_t frameAt(uint32_t elapsedMs, float interval);

} // namespace tolvane
