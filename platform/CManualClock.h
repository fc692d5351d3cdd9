#pragma once

#include "platform/IClock.h"

#include <atomic>

namespace tolvane {

// A clock that moves only when told to; sleeping advances it. For tests and
// scripted runs.
class CManualClock : public IClock {
public:
    explicit CManualClock(uint32_t start = 1000) : m_now(start == 0 ? 1 : start) {}
    uint32_t now() override { return m_now.load(); }
    void sleep(uint32_t ms) override { advance(ms); }
    void advance(uint32_t ms);
    void set(uint32_t t) { m_now = t == 0 ? 1 : t; }

private:
    std::atomic<uint32_t> m_now;
};

inline void CManualClock::advance(uint32_t ms)
{
    uint32_t t = m_now.load() + ms;
    m_now = t == 0 ? 1 : t;
}

} // namespace tolvane
