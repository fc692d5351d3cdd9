#pragma once

#include "platform/IClock.h"

namespace tolvane {

// Milliseconds of the monotonic clock, counted from `base` at construction.
class CSystemClock : public IClock {
public:
    explicit CSystemClock(uint32_t base = 1000);
    uint32_t now() override;
    void sleep(uint32_t ms) override;

private:
    uint64_t m_originMs;
    uint32_t m_base;
};

} // namespace tolvane
