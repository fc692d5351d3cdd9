#pragma once

#include <string>
#include <utility>

namespace tolvane {

// A name that says what it names: a scenario file and a label are both
// text, and a jump or call given them the wrong way round must not compile.
template <typename Kind>
class TScenarioName {
public:
    TScenarioName() = default;
    explicit TScenarioName(std::string name) : m_name(std::move(name)) {}

    const std::string& get() const { return m_name; }
    bool empty() const { return m_name.empty(); }

private:
    std::string m_name;
};

using CScenarioFile = TScenarioName<struct ScenarioFileKind>;
using CScenarioLabel = TScenarioName<struct ScenarioLabelKind>;

} // namespace tolvane
