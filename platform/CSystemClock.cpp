/*
 * Supplies time and sleep from the monotonic clock, and holds the process-wide clock that
 * IClock::current hands out: the one set through setCurrent, else a system clock built on first
 * use.
 */
#include "platform/CSystemClock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace tolvane {

namespace {

uint64_t monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::atomic<IClock*> g_current{nullptr};

} // namespace

CSystemClock::CSystemClock(uint32_t base) : m_originMs(monotonicMs()), m_base(base) {}

uint32_t CSystemClock::now()
{
    uint32_t t = m_base + static_cast<uint32_t>(monotonicMs() - m_originMs);
    // The 32-bit count wraps after about 49.7 days; a wrapped 0 becomes 1, so callers never
    // receive 0.
    return t == 0 ? 1 : t;
}

void CSystemClock::sleep(uint32_t ms)
{
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // After a signal, nanosleep has left the remaining time in req, so the loop sleeps only the
    // rest.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

IClock& IClock::current()
{
    if (IClock* c = g_current.load(std::memory_order_acquire))
        return *c;
    static CSystemClock system;
    return system;
}

void IClock::setCurrent(IClock* clock)
{
    g_current.store(clock, std::memory_order_release);
}

} // namespace tolvane
