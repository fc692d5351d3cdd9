/*
 * Keeps a single map from setting names to typed values, created on first use. Setters overwrite
 * what a name held, its type included. Typed reads go through find, whose null result makes them
 * fall back to a default.
 */
#include "foundation/CDynamicVariables.h"

namespace tolvane {

namespace {
CDynamicVariables* g_instance = nullptr;
}

CDynamicVariables* CDynamicVariables::getInstance()
{
    if (!g_instance)
        g_instance = new CDynamicVariables();
    return g_instance;
}

void CDynamicVariables::destroyInstance()
{
    delete g_instance;
    // With the pointer null, the next getInstance creates a new, empty store instead of returning
    // the deleted one.
    g_instance = nullptr;
}

void CDynamicVariables::setValue(const std::string& name, Value value)
{
    m_values[name] = std::move(value);
}

void CDynamicVariables::setString(const std::string& name, const std::string& value)
{
    m_values[name] = value;
}

template <typename T>
const T* CDynamicVariables::find(const std::string& name) const
{
    auto it = m_values.find(name);
    // get_if does not convert: an int32_t of 1 read through getBool counts as absent and gives
    // false.
    return it == m_values.end() ? nullptr : std::get_if<T>(&it->second);
}

std::string CDynamicVariables::getString(const std::string& name) const
{
    const std::string* v = find<std::string>(name);
    return v ? *v : std::string();
}

int32_t CDynamicVariables::getInt(const std::string& name) const
{
    const int32_t* v = find<int32_t>(name);
    return v ? *v : 0;
}

bool CDynamicVariables::getBool(const std::string& name) const
{
    const bool* v = find<bool>(name);
    return v ? *v : false;
}

CDynamicVariables::StringMap CDynamicVariables::getMap(const std::string& name) const
{
    const StringMap* v = find<StringMap>(name);
    return v ? *v : StringMap();
}

bool CDynamicVariables::copyString(const std::string& name, std::string& out) const
{
    const std::string* v = find<std::string>(name);
    if (!v)
        return true;
    out = *v;
    return false;
}

} // namespace tolvane
