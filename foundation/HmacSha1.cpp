/*
 * Builds the keyed digest from two SHA-1 passes: the inner one covers the masked key block and the
 * message, the outer one the key block under another mask and the inner digest.
 */
#include "foundation/HmacSha1.h"

#include "foundation/Base64.h"
#include "foundation/Sha1.h"

#include <array>
#include <cstdint>

namespace tolvane {

std::string hmacSha1(std::string_view key, std::string_view message)
{
    constexpr size_t BLOCK = 64;
    // Scenarios test for the empty text: a key this weak signs nothing.
    if (key.size() < 20)
        return std::string();
    // The zero fill is the padding: a 20-byte key, or the 20-byte digest of a long one, leaves 44
    // zero bytes.
    std::array<uint8_t, BLOCK> padded{};
    if (key.size() > BLOCK) {
        Sha1Digest hashed = sha1Digest(key.data(), key.size());
        std::copy(hashed.begin(), hashed.end(), padded.begin());
    } else {
        std::copy(key.begin(), key.end(), padded.begin());
    }
    std::string inner(BLOCK, '\0');
    std::string outer(BLOCK, '\0');
    for (size_t i = 0; i < BLOCK; ++i) {
        inner[i] = static_cast<char>(padded[i] ^ 0x36);
        outer[i] = static_cast<char>(padded[i] ^ 0x5c);
    }
    inner.append(message);
    Sha1Digest innerDigest = sha1Digest(inner.data(), inner.size());
    outer.append(reinterpret_cast<const char*>(innerDigest.data()), innerDigest.size());
    Sha1Digest digest = sha1Digest(outer.data(), outer.size());
    return base64Encode(digest.data(), digest.size());
}

} // namespace tolvane
