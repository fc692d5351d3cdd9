/*
 * Answers whether a role is down or decided by asking the input object about the wheel directions
 * and keys assigned to it. assignKeys() splits the codes into two wheel flags and a key set, and
 * the queries try them in that order and stop at the first match. Asking about an unknown role
 * answers false but leaves empty entries in the maps.
 */
#include "shell/CKeyConfig.h"

#include "shell/CInputBase.h"

namespace tolvane {

namespace {
constexpr int KEY_ENTER = 13;
constexpr int KEY_ALT = 18;
}

// The pointer is taken once, so the input object must exist before this one and outlive it.
CKeyConfig::CKeyConfig() : m_input(CInputBase::getCurrent())
{
}

bool CKeyConfig::isDown(int role)
{
    if (!m_input)
        return false;
    // Short-circuit order matters: a wheel notch is consumed by the first
    // question that sees it.
    if (m_wheelUp[role] && m_input->isDown(CInputBase::KEY_WHEEL_UP))
        return true;
    if (m_wheelDown[role] && m_input->isDown(CInputBase::KEY_WHEEL_DOWN))
        return true;
    for (int key : m_keys[role]) {
        if (m_input->isDown(key))
            return true;
    }
    return false;
}

bool CKeyConfig::isDecide(int role)
{
    if (!m_input)
        return false;
    bool decided = (m_wheelUp[role] && m_input->isDecide(CInputBase::KEY_WHEEL_UP)) ||
                   (m_wheelDown[role] && m_input->isDecide(CInputBase::KEY_WHEEL_DOWN));
    const std::set<int>& keys = m_keys[role];
    for (auto it = keys.begin(); !decided && it != keys.end(); ++it)
        decided = m_input->isDecide(*it);
    // Enter is asked again because the decision may have come from another key of the role, which
    // still counts while Alt is held.
    if (decided && keys.count(KEY_ENTER) && m_input->isDown(KEY_ALT) && m_input->isDecide(KEY_ENTER))
        return false;
    return decided;
}

void CKeyConfig::assignKeys(int role, const std::vector<int>& codes)
{
    m_keys[role].clear();
    m_wheelUp[role] = false;
    m_wheelDown[role] = false;
    for (int code : codes) {
        if (code == CInputBase::KEY_WHEEL_UP)
            m_wheelUp[role] = true;
        else if (code == CInputBase::KEY_WHEEL_DOWN)
            m_wheelDown[role] = true;
        else
            m_keys[role].insert(code);
    }
}

} // namespace tolvane
