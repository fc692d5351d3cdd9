#pragma once

#include <cstdint>

// Number reading with the semantics of a C library whose long is 32 bits,
// which is what scenario data and saves were written against. The LP64
// library calls must not be used for engine numbers.
namespace tolvane {

// strtol: leading white space, optional sign, base prefix rules of the C
// library; saturates at INT32_MIN / INT32_MAX. *end (when given) points past
// the last digit used, or at s when nothing was converted.
int32_t strtol32(const char* s, const char** end = nullptr, int base = 10);

// strtoul: as strtol, but an out-of-range magnitude gives 0xFFFFFFFF and a
// leading '-' negates the result in 32 bits ("-1" gives 0xFFFFFFFF).
uint32_t strtoul32(const char* s, const char** end = nullptr, int base = 10);

// atol: strtol32 in base 10.
int32_t atol32(const char* s);

} // namespace tolvane
