/*
 * Encodes bytes as Base64 by collecting them in a bit buffer and taking six bits at a time from
 * its top.
 */
#include "foundation/Base64.h"

#include <cstdint>

namespace tolvane {

std::string base64Encode(const void* data, size_t size)
{
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    // Each started group of three bytes gives four characters: 4 bytes reserve 8.
    out.reserve((size + 2) / 3 * 4);
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < size; ++i) {
        bits = (bits << 8) | bytes[i];
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += ALPHABET[(bits >> count) & 0x3F];
        }
    }
    // Two or four bits may be left, filled up with zeros on the right: the single byte "M" gives
    // "TQ", then "==".
    if (count > 0)
        out += ALPHABET[(bits << (6 - count)) & 0x3F];
    while (out.size() % 4 != 0)
        out += '=';
    return out;
}

} // namespace tolvane
