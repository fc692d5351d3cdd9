/*
 * Encodes UTF-16 as UTF-8, joining surrogate pairs first. A high surrogate at the end of the input
 * stays unconsumed so that its partner can arrive in a later call; if flush still finds it alone,
 * the base class writes "?".
 */
#include "foundation/encoding/unicode_to_utf8_engine.h"

namespace tolvane::babel {

size_t unicode_to_utf8_engine::convert(const char16_t* p, size_t n)
{
    writer out(m_output);
    size_t i = 0;
    while (i < n) {
        uint32_t u = p[i];
        if (u < 0x80) {
            i += out.putAscii(p + i, n - i);
            continue;
        }
        out.room(4);
        if (u < 0x800) {
            out.put(char(0xC0 | u >> 6), char(0x80 | (u & 0x3F)));
        } else if (u < 0xD800 || u > 0xDFFF) {
            out.put(char(0xE0 | u >> 12), char(0x80 | ((u >> 6) & 0x3F)));
            out.put(char(0x80 | (u & 0x3F)));
        } else if (u <= 0xDBFF && i + 1 == n) {
            break; // a high surrogate waits for its successor
        } else if (u <= 0xDBFF && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            out.put(char(0xF0 | cp >> 18), char(0x80 | ((cp >> 12) & 0x3F)));
            out.put(char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F)));
            // Skips the low surrogate; the increment below skips the high one.
            ++i;
        } else {
            out.put('?');
        }
        ++i;
    }
    return i;
}

} // namespace tolvane::babel
