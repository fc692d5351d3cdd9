#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {

// A few threads that share the rows of one large pixel loop with the
// calling thread. A loop started while another runs (another thread, or a
// worker itself) runs on its caller alone, so nothing waits on itself.
class CRowWorkers {
public:
    using RowFunction = std::function<void(int firstRow, int endRow)>;

    static CRowWorkers& instance();

    explicit CRowWorkers(int threads);
    CRowWorkers(const CRowWorkers&) = delete;
    CRowWorkers& operator=(const CRowWorkers&) = delete;
    ~CRowWorkers();

    // Calls fn over consecutive bands that together cover rows 0..rows-1 and
    // returns when all are done. Loops below minPixels run on the caller.
    void run(int rows, int pixelsPerRow, const RowFunction& fn);
    int getThreadCount() const { return static_cast<int>(m_threads.size()) + 1; }

    static constexpr long MIN_PIXELS = 32768;

private:
    void work(int index);

    std::mutex m_runLock;
    std::mutex m_lock;
    std::condition_variable m_start;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    const RowFunction* m_job = nullptr;
    int m_rows = 0;
    unsigned m_generation = 0;
    int m_pending = 0;
    bool m_stop = false;
};

} // namespace tolvane
