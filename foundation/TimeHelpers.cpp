/*
 * Supplies engine ticks from the current IClock and calendar seconds from the system, and splits
 * the latter into local date fields.
 */
#include "foundation/TimeHelpers.h"

#include "platform/IClock.h"

#include <ctime>

namespace tolvane {

uint32_t getTimeMs()
{
    return IClock::current().now();
}

int64_t getCurrentTime()
{
    return static_cast<int64_t>(std::time(nullptr));
}

void splitLocalTime(int& year, int& month, int& day, int& hour, int& minute, int& second, int64_t time)
{
    std::tm tm{};
    std::time_t t = static_cast<std::time_t>(time);
    if (localtime_r(&t, &tm) == nullptr) {
        year = month = day = hour = minute = second = 0;
        return;
    }
    // The tm structure counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    hour = tm.tm_hour;
    minute = tm.tm_min;
    second = tm.tm_sec;
}

} // namespace tolvane
