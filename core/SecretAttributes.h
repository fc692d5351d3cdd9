#pragma once

#include <string>

namespace tolvane {

class CScriptBlock;

// What stands in the debug log for the value of a secret attribute.
inline constexpr const char* SECRET_MASK = "***";

// Attributes whose values must not reach the debug log: the password of the
// network save, HTTP header and form values, and the HMAC key of "var".
bool isSecretAttribute(const std::string& tagName, const std::string& key);

// The value as the debug log may show it: the mask for a secret attribute.
const std::string& maskedValue(const std::string& tagName, const std::string& key, const std::string& value);

// [name key="value" ...] with every secret value replaced by the mask.
std::string maskedTagText(const CScriptBlock& block);

} // namespace tolvane
