#include "core/SecretAttributes.h"

#include "foundation/CScriptBlock.h"

#include <algorithm>
#include <string_view>

namespace tolvane {

namespace {

// prefix followed by nothing but decimal digits.
bool isNumbered(std::string_view key, std::string_view prefix)
{
    return key.substr(0, prefix.size()) == prefix &&
           std::all_of(key.begin() + prefix.size(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool isSecretAttribute(const std::string& tagName, const std::string& key)
{
    if (tagName == "unison")
        return key == "pass";
    if (tagName == "httpget" || tagName == "httppost")
        return isNumbered(key, "header_value") || isNumbered(key, "value");
    // Only the HMAC operation reads "key"; its operation name may itself be
    // an expression, so the key is hidden whatever "system" says.
    if (tagName == "var")
        return key == "key";
    return false;
}

const std::string& maskedValue(const std::string& tagName, const std::string& key, const std::string& value)
{
    static const std::string mask = SECRET_MASK;
    return isSecretAttribute(tagName, key) ? mask : value;
}

std::string maskedTagText(const CScriptBlock& block)
{
    std::string text = "[" + block.getName();
    for (const auto& [key, value] : block.getAttributes()) {
        text += ' ';
        text += key;
        text += "=\"";
        text += maskedValue(block.getName(), key, value);
        text += '"';
    }
    text += ']';
    return text;
}

} // namespace tolvane
