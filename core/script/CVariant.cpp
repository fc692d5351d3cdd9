/*
 * Holds a value in two forms, one given by the last constructor or setter and one derived from it
 * on demand. The setters replace the given form and drop the derived one; toString and toInt fill
 * it in through mutable members, so even a const read may write to the object.
 */
#include "core/script/CVariant.h"

#include "platform/Numbers.h"

namespace tolvane {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hasHexPrefix(const std::string& s)
{
    return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

} // namespace

CVariant::~CVariant() = default;

const std::string& CVariant::toString() const
{
    if (!m_isString && !m_otherFormValid) {
        m_text = std::to_string(m_integer);
        m_otherFormValid = true;
    }
    return m_text;
}

int32_t CVariant::toInt() const
{
    if (m_isString && !m_otherFormValid) {
        // Base 10 is passed outright, so "010" is 10 and not octal 8, while "0x10" is 16.
        m_integer = static_cast<int32_t>(strtoul32(m_text.c_str(), nullptr, hasHexPrefix(m_text) ? 16 : 10));
        m_otherFormValid = true;
    }
    return m_integer;
}

void CVariant::setString(std::string text)
{
    m_text = std::move(text);
    m_isString = true;
    m_otherFormValid = false;
}

void CVariant::setInt(int32_t value)
{
    m_integer = value;
    m_isString = false;
    m_otherFormValid = false;
}

bool CVariant::isNumeric() const
{
    if (!m_isString)
        return true;
    const std::string& s = m_text;
    if (s.empty())
        return false;
    size_t i = 0;
    bool hex = hasHexPrefix(s);
    if (hex)
        i = 2;
    else if (s[0] == '-')
        i = 1;
    for (; i < s.size(); ++i) {
        if (hex ? !isHexDigit(s[i]) : !(s[i] >= '0' && s[i] <= '9'))
            return false;
    }
    return true;
}

} // namespace tolvane
