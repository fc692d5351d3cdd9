/*
 * Keeps scenario variables by name, each value an integer or a text with a flag telling which one
 * counts. Reads ask the innermost call scope first and then this object's table, while writes and
 * erase act on this object's table. A name found nowhere reads as 0 or as an empty text.
 */
#include "core/CTolvaneVariables.h"

#include "platform/Numbers.h"

namespace tolvane {

std::string CVariant::toString() const
{
    return m_isString ? m_text : std::to_string(m_int);
}

int32_t CVariant::toInt() const
{
    return m_isString ? static_cast<int32_t>(strtoul32(m_text.c_str(), nullptr, 0)) : m_int;
}

void CVariant::setString(const std::string& text)
{
    m_isString = true;
    m_text = text;
}

void CVariant::setInt(int32_t value)
{
    m_isString = false;
    m_int = value;
}

CVariant* CTolvaneVariables::find(const std::string& name)
{
    // Only the scope pushed last is asked, not those of outer calls; a value found there hides the
    // table's.
    if (CTolvaneVariables* scope = currentScope()) {
        if (CVariant* value = scope->find(name))
            return value;
    }
    auto it = m_table.find(name);
    return it == m_table.end() ? nullptr : &it->second;
}

int32_t CTolvaneVariables::getInt(const std::string& name)
{
    CVariant* value = find(name);
    return value ? value->toInt() : 0;
}

std::string CTolvaneVariables::getString(const std::string& name)
{
    CVariant* value = find(name);
    return value ? value->toString() : std::string();
}

bool CTolvaneVariables::setInt(const std::string& name, int32_t value)
{
    m_table[name].setInt(value);
    return false;
}

bool CTolvaneVariables::setString(const std::string& name, const std::string& text)
{
    m_table[name].setString(text);
    return false;
}

void CTolvaneVariables::erase(const std::string& name)
{
    m_table.erase(name);
}

} // namespace tolvane
