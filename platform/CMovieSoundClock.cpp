/*
 * Takes the lowest of the limits a mix stamp sets, then holds the previous reading if that is
 * higher.
 */
#include "platform/CMovieSoundClock.h"

#include <algorithm>

namespace tolvane {

CMovieSoundClock::CMovieSoundClock(int bytesPerSecond) : m_msPerByte(1000.0 / double(std::max(bytesPerSecond, 1)))
{
}

double CMovieSoundClock::read(const AudioMixStamp& mix, uint64_t written, int64_t now)
{
    const uint64_t given = std::min(mix.bytesAfter, written);
    double ms = msOf(given);
    if (mix.startedAt != 0) {
        const uint64_t heard = std::min(mix.bytesBefore, given);
        const double since = double(std::max<int64_t>(0, now - mix.startedAt)) / 1000.0;
        // With 1000 ms heard and 1020 ms given, 15 ms after the mix reads 1015, and 30 ms after
        // reads 1020.
        ms = std::min(ms, msOf(heard) + since);
    }
    m_last = std::max(m_last, ms);
    return m_last;
}

} // namespace tolvane
