/*
 * Updates the front tween, drops it when its update returns true and goes on to the next with the
 * same time. A stop or finish made during that update only records a request. The request is
 * carried out after the loop, so no tween is destroyed inside its own update.
 */
#include "graphics/CTweenQueue.h"

#include <algorithm>

namespace tolvane {

void CTweenQueue::push(ITween* tween)
{
    if (tween)
        m_tweens.emplace_back(tween);
}

bool CTweenQueue::update(uint32_t now)
{
    if (m_updating)
        return false;
    m_updating = true;
    bool ended = true;
    while (!m_tweens.empty() && m_request == REQUEST_NONE) {
        if (!m_tweens.front()->update(now)) {
            ended = false;
            break;
        }
        // With a request pending the front tween stays queued, so stopAll or finishAll reaches it
        // too.
        if (m_request == REQUEST_NONE)
            m_tweens.pop_front();
    }
    m_updating = false;
    int request = m_request;
    m_request = REQUEST_NONE;
    if (request == REQUEST_STOP)
        stopAll();
    else if (request == REQUEST_FINISH)
        finishAll();
    else
        return ended;
    return true;
}

void CTweenQueue::stop()
{
    if (m_updating) {
        // A finish already requested outranks a later stop.
        m_request = std::max(m_request, static_cast<int>(REQUEST_STOP));
        return;
    }
    stopAll();
}

void CTweenQueue::finish()
{
    if (m_updating) {
        m_request = REQUEST_FINISH;
        return;
    }
    finishAll();
}

void CTweenQueue::stopAll()
{
    while (!m_tweens.empty()) {
        std::unique_ptr<ITween> tween = std::move(m_tweens.front());
        m_tweens.pop_front();
        tween->stop();
    }
}

void CTweenQueue::finishAll()
{
    while (!m_tweens.empty()) {
        // Taken out first: its finish callback may push onto this queue.
        std::unique_ptr<ITween> tween = std::move(m_tweens.front());
        m_tweens.pop_front();
        tween->finish();
    }
}

} // namespace tolvane
