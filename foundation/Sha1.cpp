#include "foundation/Sha1.h"

#include <boost/uuid/detail/sha1.hpp>

namespace tolvane {

Sha1Digest sha1Digest(const void* data, size_t size)
{
    boost::uuids::detail::sha1 hash;
    if (size > 0)
        hash.process_bytes(data, size);
    boost::uuids::detail::sha1::digest_type words;
    hash.get_digest(words);
    // The library hands out five 32-bit words; the digest is their
    // big-endian bytes.
    Sha1Digest digest;
    for (size_t i = 0; i < 5; ++i) {
        const uint32_t w = words[i];
        digest[i * 4] = uint8_t(w >> 24);
        digest[i * 4 + 1] = uint8_t(w >> 16);
        digest[i * 4 + 2] = uint8_t(w >> 8);
        digest[i * 4 + 3] = uint8_t(w);
    }
    return digest;
}

} // namespace tolvane
