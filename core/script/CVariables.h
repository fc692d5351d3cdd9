#pragma once

#include "core/script/CVariant.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace tolvane {

// A table of named scenario values. Names are case-sensitive byte strings.
class CVariables {
public:
    using Table = std::unordered_map<std::string, CVariant>;

    CVariables() = default;
    CVariables(const CVariables&) = delete;
    CVariables& operator=(const CVariables&) = delete;
    virtual ~CVariables();

    // The value of that name, or null. The pointer stays valid until the
    // variable is erased.
    virtual CVariant* find(const std::string& name);
    // 0 / "" when absent.
    virtual int32_t getInt(const std::string& name);
    virtual std::string getString(const std::string& name);
    // Create the variable when needed; both return false.
    virtual bool setInt(const std::string& name, int32_t value);
    virtual bool setString(const std::string& name, const std::string& text);
    // An empty name empties the table. Otherwise the variable of exactly
    // that name goes; only when there is none, every variable whose name
    // begins with name + "." goes instead.
    virtual void erase(const std::string& name);

    // Every variable as name to its text form.
    void copyToMap(std::map<std::string, std::string>& out) const;

    // The file's local last-write time put into the pattern (see
    // formatDatePattern), stored as text in this table itself, past the
    // setters of derived stores. A relative name is in the save folder.
    // True when the file does not open; the variable is then untouched.
    bool formatFileDate(const std::string& name, const std::string& file, const std::string& pattern);

protected:
    // Erases every variable for which keep(name) is false.
    template <typename Keep>
    void eraseUnless(Keep keep)
    {
        for (auto it = m_table.begin(); it != m_table.end();) {
            if (keep(it->first))
                ++it;
            else
                it = m_table.erase(it);
        }
    }

    Table m_table;
};

} // namespace tolvane
