#pragma once

#include <array>
#include <cstdint>

// The index key of the archive versions that scramble their index. It is a
// build setting (TOLVANE_PACK_KEY, 40 hexadecimal digits) given to the reader
// and to the archive writer alike; only those two include this header, and
// nothing prints the key.
#ifndef TOLVANE_PACK_KEY
#error "TOLVANE_PACK_KEY must be defined by the build"
#endif

namespace tolvane {

namespace pack_key_detail {

constexpr uint8_t hexDigit(char c)
{
    return c >= '0' && c <= '9'   ? uint8_t(c - '0')
           : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? uint8_t(c - 'A' + 10)
                                  : throw "the pack key holds a character that is no hexadecimal digit";
}

template <size_t N>
constexpr std::array<uint8_t, 20> parse(const char (&hex)[N])
{
    static_assert(N == 41, "the pack key must be 40 hexadecimal digits");
    std::array<uint8_t, 20> key{};
    for (size_t i = 0; i < 20; ++i)
        key[i] = uint8_t(hexDigit(hex[2 * i]) << 4 | hexDigit(hex[2 * i + 1]));
    return key;
}

} // namespace pack_key_detail

inline constexpr std::array<uint8_t, 20> PACK_INDEX_KEY = pack_key_detail::parse(TOLVANE_PACK_KEY);

} // namespace tolvane
