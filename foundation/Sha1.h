#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvane {

using Sha1Digest = std::array<uint8_t, 20>;

// The SHA-1 digest of the bytes, in the digest's standard byte order.
Sha1Digest sha1Digest(const void* data, size_t size);

} // namespace tolvane
