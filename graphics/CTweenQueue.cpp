#include "graphics/CTweenQueue.h"

namespace tolvane {

void CTweenQueue::push(ITween* tween)
{
    if (tween)
        m_tweens.emplace_back(tween);
}

bool CTweenQueue::update(uint32_t now)
{
    while (!m_tweens.empty()) {
        if (!m_tweens.front()->update(now))
            return false;
        m_tweens.pop_front();
    }
    return true;
}

void CTweenQueue::stop()
{
    while (!m_tweens.empty()) {
        m_tweens.front()->stop();
        m_tweens.pop_front();
    }
}

void CTweenQueue::finish()
{
    while (!m_tweens.empty()) {
        // Taken out first: its finish callback may push onto this queue.
        std::unique_ptr<ITween> tween = std::move(m_tweens.front());
        m_tweens.pop_front();
        tween->finish();
    }
}

} // namespace tolvane
