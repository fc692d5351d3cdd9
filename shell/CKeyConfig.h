#pragma once

#include <map>
#include <set>
#include <vector>

namespace tolvane {

class CInputBase;

// Maps key roles (small integers the engine tests instead of keys) to key
// sets and the two wheel directions, and answers role queries through the
// current input object taken at construction. A new configuration holds no
// roles; the engine's own subclass fills the default table.
class CKeyConfig {
public:
    using KeyMap = std::map<int, std::set<int>>;

    CKeyConfig();
    virtual ~CKeyConfig() = default;

    // Wheel up (when the role has it), wheel down, then the role's keys.
    virtual bool isDown(int role);
    // The same with decide; Alt+Enter never decides a role through Enter.
    virtual bool isDecide(int role);

    // Empties the role's keys and wheel flags, then adds each code: 136 sets
    // wheel up, 137 wheel down, any other code joins the key set.
    virtual void assignKeys(int role, const std::vector<int>& codes);

    KeyMap& getKeys() { return m_keys; }
    const KeyMap& getKeys() const { return m_keys; }

protected:
    CInputBase* m_input = nullptr;
    KeyMap m_keys;
    std::map<int, bool> m_wheelUp;
    std::map<int, bool> m_wheelDown;
};

} // namespace tolvane
