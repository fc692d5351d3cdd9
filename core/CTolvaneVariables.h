#pragma once

// Stand-in for the scenario variable store until the store itself joins
// the core: the few operations the core calls, over a plain table, with the
// local scopes of calls. The real store replaces this header and its source.

#include "foundation/ISerializable.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolvane {

class CVariant {
public:
    virtual ~CVariant() = default;
    virtual std::string toString() const;
    virtual int32_t toInt() const;
    virtual void setString(const std::string& text);
    virtual void setInt(int32_t value);
    virtual bool isString() const { return m_isString; }

private:
    bool m_isString = false;
    int32_t m_int = 0;
    std::string m_text;
};

class CTolvaneVariables : public ISerializable {
public:
    virtual CVariant* find(const std::string& name);
    virtual int32_t getInt(const std::string& name);
    virtual std::string getString(const std::string& name);
    virtual bool setInt(const std::string& name, int32_t value);
    virtual bool setString(const std::string& name, const std::string& text);
    virtual void erase(const std::string& name);
    void addSingleQuote() {}
    // Only a variable's name or a plain text; the evaluator replaces this.
    std::string evaluate(std::string_view expression)
    {
        std::string text(expression);
        CVariant* value = find(text);
        return value ? value->toString() : text;
    }
    CTolvaneVariables* currentScope() { return m_scopes.empty() ? nullptr : m_scopes.back().get(); }
    void pushScope() { m_scopes.push_back(std::make_unique<CTolvaneVariables>()); }
    void popScope()
    {
        if (!m_scopes.empty())
            m_scopes.pop_back();
    }
    size_t getScopeCount() const { return m_scopes.size(); }
    void save(CSerializer&) const override {}
    void load(CSerializer&) override {}

private:
    std::unordered_map<std::string, CVariant> m_table;
    std::deque<std::unique_ptr<CTolvaneVariables>> m_scopes;
};

} // namespace tolvane
