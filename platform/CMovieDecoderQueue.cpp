/*
 * Moves pictures through a first-in, first-out queue, numbering each as it enters. push evicts the
 * oldest of a full queue whatever its age, so canPush is to be asked first. Dropped pictures give
 * their pixel buffers to a spare list, from which the next conversion can draw.
 */
#include "platform/CMovieDecoderQueue.h"

#include "platform/IClock.h"

#include <algorithm>

namespace tolvane {

CMovieDecoderQueue::CMovieDecoderQueue(size_t places, uint32_t behindMs)
    : m_places(std::max<size_t>(places, 1)), m_behindMs(behindMs)
{
}

bool CMovieDecoderQueue::isBehind(const Picture& picture, uint32_t now) const
{
    // Strictly more than the bound: with 100 ms, a picture due at 1000 is behind at 1101 but not
    // at 1100.
    return clockDiff(now, picture.dueAt) > int32_t(m_behindMs);
}

bool CMovieDecoderQueue::canPush(uint32_t now) const
{
    return m_waiting.size() < m_places || isBehind(m_waiting.front(), now);
}

void CMovieDecoderQueue::drop()
{
    recycle(std::move(m_waiting.front().bgra));
    m_waiting.pop_front();
    ++m_dropped;
}

void CMovieDecoderQueue::push(Picture picture)
{
    if (m_waiting.size() >= m_places)
        drop();
    picture.sequence = ++m_sequence;
    m_waiting.push_back(std::move(picture));
}

bool CMovieDecoderQueue::take(uint32_t now, Picture& picture)
{
    // The newest picture is kept however late it is, so take still has one to hand over.
    while (m_waiting.size() > 1 && isBehind(m_waiting.front(), now))
        drop();
    if (m_waiting.empty())
        return false;
    picture = std::move(m_waiting.front());
    m_waiting.pop_front();
    return true;
}

void CMovieDecoderQueue::dropAll()
{
    while (!m_waiting.empty())
        drop();
}

std::vector<uint8_t> CMovieDecoderQueue::spare()
{
    if (m_spare.empty())
        return {};
    std::vector<uint8_t> buffer = std::move(m_spare.back());
    m_spare.pop_back();
    return buffer;
}

void CMovieDecoderQueue::recycle(std::vector<uint8_t> buffer)
{
    // Enough for every place and the picture being converted.
    if (buffer.capacity() > 0 && m_spare.size() <= m_places)
        m_spare.push_back(std::move(buffer));
}

} // namespace tolvane
