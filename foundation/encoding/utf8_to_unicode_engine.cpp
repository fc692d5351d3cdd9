#include "foundation/encoding/utf8_to_unicode_engine.h"

#include "foundation/encoding/BabelCodec.h"

namespace tolvane::babel {

namespace {

// Continuation bytes after a lead byte, and the range of the first of them
// (which excludes overlong forms, surrogates and code points above
// U+10FFFF); 0 for a byte that begins no sequence.
struct LeadRule {
    uint8_t more, low, high;
};

LeadRule leadRule(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return {1, 0x80, 0xBF};
    if (b == 0xE0)
        return {2, 0xA0, 0xBF};
    if (b == 0xED)
        return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {2, 0x80, 0xBF};
    if (b == 0xF0)
        return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {3, 0x80, 0xBF};
    if (b == 0xF4)
        return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

} // namespace

size_t utf8_to_unicode_engine::convert(const char* text, size_t n)
{
    const uint8_t* p = asBytes(text);
    writer out(m_output);
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            i += out.putAscii(p + i, n - i);
            continue;
        }
        out.room(2);
        // The common case first: a complete three-byte character.
        if (b >= 0xE1 && b != 0xED && i + 2 < n) {
            uint8_t c1 = p[i + 1], c2 = p[i + 2];
            if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80 && b <= 0xEF) {
                out.put(char16_t((b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F)));
                i += 3;
                continue;
            }
        }
        LeadRule rule = leadRule(b);
        if (!rule.more) {
            out.put(u'?');
            ++i;
            continue;
        }
        uint32_t cp = b & (0x7F >> (rule.more + 1));
        size_t k = 1;
        for (; k <= rule.more && i + k < n; ++k) {
            uint8_t c = p[i + k];
            uint8_t low = k == 1 ? rule.low : 0x80;
            uint8_t high = k == 1 ? rule.high : 0xBF;
            if (c < low || c > high)
                break;
            cp = cp << 6 | (c & 0x3F);
        }
        if (k <= rule.more) {
            if (i + k == n)
                break; // valid so far: wait for the rest
            out.put(u'?');
            i += k;
            continue;
        }
        if (cp <= 0xFFFF) {
            out.put(char16_t(cp));
        } else {
            cp -= 0x10000;
            out.put(char16_t(0xD800 | cp >> 10), char16_t(0xDC00 | (cp & 0x3FF)));
        }
        i += k;
    }
    return i;
}

void utf8_to_unicode_engine::finish(const char*, size_t n)
{
    // What convert leaves is the start of one sequence: one ill-formed part.
    if (n)
        m_output.push_back(u'?');
}

} // namespace tolvane::babel
