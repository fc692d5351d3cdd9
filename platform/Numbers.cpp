/*
 * Both 32-bit readers share one scan, which turns the text into a sign, a magnitude, an overflow
 * mark and an end pointer. They differ only in how they fit that result into 32 bits. No state is
 * kept between calls, and errno is not set on overflow.
 */
#include "platform/Numbers.h"

namespace tolvane {

namespace {

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Above the highest base, 36, so the digit loop also stops at the terminating NUL.
    return 99;
}

struct Parsed {
    bool negative = false;
    bool overflow = false; // magnitude beyond 2^32 - 1
    uint64_t magnitude = 0;
    const char* end = nullptr;
};

// The C library's scan, kept to 33 bits of magnitude.
Parsed scan(const char* s, int base)
{
    Parsed r;
    r.end = s;
    if (s == nullptr || base < 0 || base == 1 || base > 36)
        return r;
    const char* p = s;
    while (isSpace(*p))
        ++p;
    if (*p == '+' || *p == '-') {
        r.negative = *p == '-';
        ++p;
    }
    // The prefix counts only when a hex digit follows: "0x1F" gives 31, but "0xg" gives 0 with the
    // end at the 'x'.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const char* digits = p;
    while (digitValue(*p) < base) {
        // Digits past the overflow are still consumed, so the end lies after the whole number,
        // while the frozen magnitude cannot wrap 64 bits.
        if (!r.overflow) {
            r.magnitude = r.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digitValue(*p));
            if (r.magnitude > 0xFFFFFFFFull)
                r.overflow = true;
        }
        ++p;
    }
    if (p != digits)
        r.end = p;
    else
        r.negative = false;
    return r;
}

} // namespace

int32_t strtol32(const char* s, const char** end, int base)
{
    Parsed r = scan(s, base);
    if (end)
        *end = r.end;
    if (r.negative) {
        if (r.overflow || r.magnitude > 0x80000000ull)
            return INT32_MIN;
        // Negating unsigned lets 0x80000000 become INT32_MIN without signed overflow.
        return static_cast<int32_t>(0u - static_cast<uint32_t>(r.magnitude));
    }
    if (r.overflow || r.magnitude > 0x7FFFFFFFull)
        return INT32_MAX;
    return static_cast<int32_t>(r.magnitude);
}

uint32_t strtoul32(const char* s, const char** end, int base)
{
    Parsed r = scan(s, base);
    if (end)
        *end = r.end;
    if (r.overflow)
        return 0xFFFFFFFFu;
    uint32_t v = static_cast<uint32_t>(r.magnitude);
    // "-4294967295" gives 1.
    return r.negative ? 0u - v : v;
}

int32_t atol32(const char* s)
{
    return strtol32(s, nullptr, 10);
}

} // namespace tolvane
