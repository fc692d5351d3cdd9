/*
 * Holds scenario values in one hash table under their names. Reads go through the virtual find, so
 * a derived store that overrides it also changes what getInt and getString see, while the setters
 * here write directly to the table.
 */
#include "core/script/CVariables.h"

#include "foundation/EngineCharset.h"
#include "foundation/FileDate.h"

#include <string_view>

namespace tolvane {

CVariables::~CVariables() = default;

CVariant* CVariables::find(const std::string& name)
{
    auto it = m_table.find(name);
    return it != m_table.end() ? &it->second : nullptr;
}

int32_t CVariables::getInt(const std::string& name)
{
    const CVariant* value = find(name);
    return value ? value->toInt() : 0;
}

std::string CVariables::getString(const std::string& name)
{
    const CVariant* value = find(name);
    return value ? value->toString() : std::string();
}

bool CVariables::setInt(const std::string& name, int32_t value)
{
    m_table[name].setInt(value);
    return false;
}

bool CVariables::setString(const std::string& name, const std::string& text)
{
    m_table[name].setString(text);
    return false;
}

void CVariables::erase(const std::string& name)
{
    if (name.empty()) {
        m_table.clear();
        return;
    }
    if (m_table.erase(name) != 0)
        return;
    // With no variable "a", erasing "a" removes "a.x" and "a.y.z" but keeps "ab", because the dot
    // is part of the prefix.
    const std::string prefix = name + ".";
    eraseUnless([&prefix](const std::string& n) { return std::string_view(n).substr(0, prefix.size()) != prefix; });
}

void CVariables::copyToMap(std::map<std::string, std::string>& out) const
{
    for (const auto& [name, value] : m_table)
        out[name] = value.toString();
}

bool CVariables::formatFileDate(const std::string& name, const std::string& file, const std::string& pattern)
{
    std::string text;
    // True means failure. The text is built in a local first, so a failed call neither creates nor
    // changes the variable.
    if (tolvane::formatFileDate(text, file, pattern, getEngineCharset()))
        return true;
    m_table[name].setString(std::move(text));
    return false;
}

} // namespace tolvane
