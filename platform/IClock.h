#pragma once

#include <cstdint>

namespace tolvane {

// Engine time in milliseconds. Readings are unsigned 32-bit and wrap after
// about 49.7 days, so times are only ever compared through clockDiff. A
// reading is never 0: callers use 0 to mean "no time set".
class IClock {
public:
    virtual ~IClock() = default;
    virtual uint32_t now() = 0;
    virtual void sleep(uint32_t ms) = 0;

    // The clock the engine reads; a test may put a scripted one in place
    // (nullptr restores the system clock).
    static IClock& current();
    static void setCurrent(IClock* clock);
};

// Signed distance from b to a, correct across the wrap.
inline int32_t clockDiff(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b);
}

inline bool clockReached(uint32_t now, uint32_t deadline)
{
    return clockDiff(now, deadline) >= 0;
}

} // namespace tolvane
