#pragma once

#include <cstdint>

namespace tolvane {

// Engine milliseconds (see IClock): wraps, never 0, compare by clockDiff.
uint32_t getTimeMs();

// Seconds since 1970-01-01 UTC. 64-bit so that dates after 2038 hold; only
// a scenario variable that receives the value truncates it to 32 bits.
int64_t getCurrentTime();

// Local date and time of a calendar time: full year, month 1-12, day 1-31,
// hour 0-23, minute and second 0-59. Fields are 0 when the time cannot be
// represented.
void splitLocalTime(int& year, int& month, int& day, int& hour, int& minute, int& second, int64_t time);

} // namespace tolvane
