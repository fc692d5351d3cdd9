/*
 * Plays a sequence of display objects kept in a map from start time in milliseconds to frame. An
 * entry with a null frame marks the end of a run, and its time is the run's length. advanceAt
 * compares the clock with the start time, moves the current key forward and raises the content
 * flag; change queries trigger it too. setFrames must come before addFrame, as it clears the map.
 */
#include "graphics/CAnimationLayer.h"

#include "foundation/TimeHelpers.h"

#include <algorithm>

namespace tolvane {

CAnimationLayer::CAnimationLayer(std::shared_ptr<IGraphicsRenderer> renderer) : CLayer(std::move(renderer)) {}

// The copy shares the frame objects and keeps the same place in the run.
std::unique_ptr<IDisplayObject> CAnimationLayer::clone(bool copyState) const
{
    auto copy = std::make_unique<CAnimationLayer>(m_renderer);
    if (copyState) {
        copy->CLayer::copyProperties(*this);
        copy->m_frames = m_frames;
        copy->m_startTime = m_startTime;
        copy->m_currentTime = m_currentTime;
        copy->m_loopCount = m_loopCount;
    }
    return copy;
}

// Measured on the frame at time 0, so the size stays the same while later frames show.
float CAnimationLayer::getWidth() const
{
    auto first = m_frames.find(0);
    return first != m_frames.end() && first->second ? first->second->getWidth() : 0.0f;
}

float CAnimationLayer::getHeight() const
{
    auto first = m_frames.find(0);
    return first != m_frames.end() && first->second ? first->second->getHeight() : 0.0f;
}

float CAnimationLayer::getRight() const
{
    auto first = m_frames.find(0);
    return first != m_frames.end() && first->second ? first->second->getRight() : m_left;
}

float CAnimationLayer::getBottom() const
{
    auto first = m_frames.find(0);
    return first != m_frames.end() && first->second ? first->second->getBottom() : m_top;
}

int32_t CAnimationLayer::getChangeFlags() const
{
    // Advancing only moves to the frame the clock already names; a query
    // that does it leaves the layer as the next pass would have.
    if ((m_changeFlags & CHANGE_CONTENT) == 0)
        const_cast<CAnimationLayer*>(this)->advance();
    return m_changeFlags;
}

void CAnimationLayer::setFrames(std::shared_ptr<IDisplayObject> first)
{
    m_frames.clear();
    m_frames[0] = std::move(first);
    m_changeFlags |= CHANGE_CONTENT;
    m_startTime = 0;
    m_currentTime = 0;
    // Negative means endless; 0 holds the last frame at the end of the run.
    m_loopCount = -1;
}

void CAnimationLayer::addFrame(std::shared_ptr<IDisplayObject> frame, int time)
{
    // Key 0 belongs to the first frame, and a run of length 0 would divide by zero in advanceAt.
    if (time != 0)
        m_frames[time] = std::move(frame);
}

bool CAnimationLayer::hasNextFrame() const
{
    auto current = m_frames.find(m_currentTime);
    if (current == m_frames.end())
        return false;
    auto next = std::next(current);
    return next != m_frames.end() && next->second != nullptr;
}

std::shared_ptr<IDisplayObject> CAnimationLayer::getCurrentFrame() const
{
    auto current = m_frames.find(m_currentTime);
    return current == m_frames.end() ? nullptr : current->second;
}

void CAnimationLayer::advance()
{
    advanceAt(getTimeMs());
}

void CAnimationLayer::advanceAt(uint32_t now)
{
    if (m_startTime == 0)
        m_startTime = now;
    for (;;) {
        auto entry = m_frames.find(m_currentTime);
        if (entry == m_frames.end())
            return;
        // Unsigned subtraction stays right when the millisecond clock wraps.
        const uint32_t elapsed = now - m_startTime;
        bool restarted = false;
        for (++entry; entry != m_frames.end(); ++entry) {
            if (entry->first < 0 || elapsed < uint32_t(entry->first))
                return;
            if (entry->second) {
                m_currentTime = entry->first;
                m_changeFlags |= CHANGE_CONTENT;
                continue;
            }
            // The end of a run: skip every run that ended since, all at
            // once, however long the stall (the frame is the same as after
            // one restart per run).
            if (m_loopCount == 0)
                return;
            const uint32_t runLength = uint32_t(entry->first);
            // With frames at 0 and 100, an end at 200 and 450 ms elapsed, runs is 2: the start
            // moves on 400 ms and the next pass sees 50, so frame 0 shows. With one loop left,
            // runs is capped at 1, the next pass sees 250 and stops on frame 100.
            uint32_t runs = elapsed / runLength;
            if (m_loopCount > 0) {
                runs = std::min(runs, uint32_t(m_loopCount));
                m_loopCount -= int32_t(runs);
            }
            m_startTime += runs * runLength;
            if (m_startTime == 0)
                m_startTime = 1;  // 0 means "not started"
            m_currentTime = 0;
            m_changeFlags |= CHANGE_CONTENT;
            restarted = true;
            break;
        }
        if (!restarted)
            return;
    }
}

} // namespace tolvane
