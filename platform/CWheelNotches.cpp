#include "platform/CWheelNotches.h"

#include <cmath>

namespace tolvane {

int CWheelNotches::add(float amount)
{
    if (!std::isfinite(amount) || amount == 0.0f)
        return 0;
    if ((amount > 0) != (m_gathered > 0) && m_gathered != 0.0f)
        m_gathered = 0.0f;
    m_gathered += amount;
    // A small tolerance so that ten tenths make a notch.
    float whole = std::trunc(m_gathered + (m_gathered > 0 ? 1e-4f : -1e-4f));
    m_gathered -= whole;
    if (std::fabs(m_gathered) < 1e-4f)
        m_gathered = 0.0f;
    return static_cast<int>(whole);
}

} // namespace tolvane
