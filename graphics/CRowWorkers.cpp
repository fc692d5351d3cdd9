/*
 * Splits a large pixel loop over rows into bands, one for the calling thread and one for each
 * waiting worker. The caller publishes the job and raises a generation counter under m_lock, wakes
 * the workers, does band 0 itself and then waits until the pending count is zero.
 */
#include "graphics/CRowWorkers.h"

#include <algorithm>

namespace tolvane {

CRowWorkers& CRowWorkers::instance()
{
    static CRowWorkers workers(static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency()))));
    return workers;
}

CRowWorkers::CRowWorkers(int threads)
{
    for (int i = 1; i < threads; ++i)
        m_threads.emplace_back([this, i] { work(i); });
}

CRowWorkers::~CRowWorkers()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_start.notify_all();
    for (auto& t : m_threads)
        t.join();
}

namespace {

// For 10 rows in 4 parts the bands are 0-2, 2-5, 5-7 and 7-10, end excluded: each end is the next
// start, so no row is missed or done twice.
void band(int rows, int parts, int index, int& first, int& end)
{
    first = static_cast<int>(static_cast<long long>(rows) * index / parts);
    end = static_cast<int>(static_cast<long long>(rows) * (index + 1) / parts);
}

} // namespace

void CRowWorkers::run(int rows, int pixelsPerRow, const RowFunction& fn)
{
    if (rows <= 0)
        return;
    long pixels = static_cast<long>(rows) * std::max(pixelsPerRow, 0);
    std::unique_lock<std::mutex> exclusive(m_runLock, std::try_to_lock);
    if (m_threads.empty() || pixels < MIN_PIXELS || rows < 2 || !exclusive.owns_lock()) {
        fn(0, rows);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_job = &fn;
        m_rows = rows;
        m_pending = static_cast<int>(m_threads.size());
        ++m_generation;
    }
    m_start.notify_all();
    int first, end;
    band(rows, getThreadCount(), 0, first, end);
    fn(first, end);
    std::unique_lock<std::mutex> guard(m_lock);
    // The workers call fn through a pointer to the caller's object, so run must not return before
    // they finish.
    m_done.wait(guard, [this] { return m_pending == 0; });
    m_job = nullptr;
}

void CRowWorkers::work(int index)
{
    unsigned seen = 0;
    for (;;) {
        const RowFunction* job;
        int rows;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // The generation differs from seen once per job, so a worker neither repeats a job nor
            // misses one announced before it waits.
            m_start.wait(guard, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            job = m_job;
            rows = m_rows;
        }
        int first, end;
        band(rows, getThreadCount(), index, first, end);
        if (first < end)
            (*job)(first, end);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            --m_pending;
        }
        m_done.notify_one();
    }
}

} // namespace tolvane
