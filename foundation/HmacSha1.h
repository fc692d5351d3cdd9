#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The HMAC-SHA1 of the message bytes under the key bytes, as the Base64
// text of the 20-byte digest. A key shorter than the digest is refused with
// the empty text; one longer than the block is hashed first, a shorter one
// zero-padded.
std::string hmacSha1(std::string_view key, std::string_view message);

} // namespace tolvane
