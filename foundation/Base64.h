#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// Base64 of the bytes with the standard alphabet and "=" padding, on one
// line; no bytes give the empty text.
std::string base64Encode(const void* data, size_t size);
inline std::string base64Encode(std::string_view bytes)
{
    return base64Encode(bytes.data(), bytes.size());
}

} // namespace tolvane
