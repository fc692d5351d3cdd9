#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The HMAC-SHA1 of the message bytes under the key bytes, as the Base64
// text of the 20-byte digest. Any key length is used as the standard says:
// a key longer than the block is hashed first, a shorter one zero-padded.
std::string hmacSha1(std::string_view key, std::string_view message);

} // namespace tolvane
