#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <variant>

namespace tolvane {

// The process-wide settings store: setting name to a value that keeps the
// type it was stored with. Filled by the shell at start-up, read-only after.
class CDynamicVariables {
public:
    using StringMap = std::map<std::string, std::string>;
    using Value = std::variant<int32_t, bool, std::string, StringMap>;

    static CDynamicVariables* getInstance();
    static void destroyInstance();

    virtual ~CDynamicVariables() = default;

    void setValue(const std::string& name, Value value);
    void setValue(const std::string& name, const char* value) { setString(name, value); }
    void setString(const std::string& name, const std::string& value);

    // Typed reads give the neutral default when the name is absent or holds
    // a value of another type.
    std::string getString(const std::string& name) const;
    int32_t getInt(const std::string& name) const;
    bool getBool(const std::string& name) const;
    StringMap getMap(const std::string& name) const;

    // False (success) and out set when the name holds a string; true and out
    // untouched otherwise.
    bool copyString(const std::string& name, std::string& out) const;

    bool has(const std::string& name) const { return m_values.count(name) != 0; }

private:
    CDynamicVariables() = default;

    template <typename T>
    const T* find(const std::string& name) const;

    std::unordered_map<std::string, Value> m_values;
};

} // namespace tolvane
