#pragma once

#include "core/script/CCompute.h"
#include "foundation/ISerializable.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace tolvane {

class CSerializer;

// The core's variable store. Name prefixes give a variable's lifetime:
// "g." global (the global save; any change marks the store), "s." system
// (kept by every scenario-wide erase), "t." temporary (never saved); other
// names belong to the play state and go into each numbered save.
//
// Calls push local scopes; lookups consult the innermost scope first, while
// writes always go to the store's own table (the var tag writes into a scope
// explicitly through currentScope()).
class CTolvaneVariables : public CCompute, public ISerializable {
public:
    CTolvaneVariables();
    ~CTolvaneVariables() override;

    // Also what getInt, getString and the evaluator read through.
    CVariant* find(const std::string& name) override;
    // A write of the value the variable already holds changes nothing (an
    // integer variable set to its own decimal text stays an integer).
    bool setInt(const std::string& name, int32_t value) override;
    bool setString(const std::string& name, const std::string& text) override;
    // A name is erased from the own table as CVariables::erase does; the
    // empty name erases everything but the "s." variables. Scopes stay.
    void erase(const std::string& name) override;
    // Erases everything but the "g." and "s." variables.
    virtual void eraseNonPersistent();

    // The innermost local scope, or null.
    CTolvaneVariables* currentScope();
    // A call opens a new empty scope; its return closes the innermost one
    // (nothing happens when none is open).
    CTolvaneVariables* pushScope();
    void popScope();
    size_t getScopeCount() const { return m_scopes.size(); }

    // Set when a "g." variable is created or changes value; the save data
    // clears it when it writes the global save. Erasing never sets it.
    bool isGlobalChanged() const { return m_globalChanged; }
    void setGlobalChanged(bool changed) { m_globalChanged = changed; }

    // The string quotes, the play-state variables (as text) and the scopes.
    void save(CSerializer& archive) const override;
    // Replaces the string quotes when stored, erases the non-persistent
    // variables, restores the saved ones as strings and replaces the scopes.
    void load(CSerializer& archive) override;

    // The variables whose names begin with prefix, as a string map of their
    // text forms under key (the global and system saves).
    void writePrefixed(CSerializer& archive, uint32_t key, const std::string& prefix) const;
    // Sets each variable of the string map under key as text, straight into
    // the own table (no mark); variables not in the map keep their values.
    void readPrefixed(CSerializer& archive, uint32_t key);

private:
    // Passes over stored scopes of a scope without keeping them.
    static void skipScopes(CSerializer& archive, uint32_t count);

    std::deque<std::unique_ptr<CTolvaneVariables>> m_scopes;
    bool m_globalChanged = false;
    // A local scope: its own scope stack stays empty, and a stored one is
    // not read (a crafted record could nest scopes without end).
    bool m_isScope = false;
};

} // namespace tolvane
