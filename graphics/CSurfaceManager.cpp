/*
 * Shares decoded images by name and counts their uses. Each getSurface call that returns an image
 * takes one use, each release gives one back, and the last release moves the image to the cache
 * or, over the budget, lets it go. Misses are loaded by the caller or queued for run, which
 * decodes on its own thread and binds the result with one use. One mutex guards all maps, the
 * queue and the byte count; methods ending in Locked expect it to be held. m_wake signals changes
 * to the queue and the stop flag.
 */
#include "graphics/CSurfaceManager.h"

#include "graphics/CImageLoaders.h"
#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"

#include <algorithm>

namespace tolvane {

CSurfaceManager::CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer,
                                 std::shared_ptr<CImageLoaders> imageLoaders, int32_t budget)
    : m_renderer(std::move(renderer)), m_imageLoaders(std::move(imageLoaders)), m_budget(budget)
{
    // Started in the body, when every member the thread reads has been constructed.
    startWorker();
}

CSurfaceManager::~CSurfaceManager()
{
    // The thread must be gone before the maps are emptied. stopWorker takes the mutex itself, so
    // the lock below can only follow it.
    stopWorker();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_bound.clear();
    m_names.clear();
    m_bindCounts.clear();
    m_cached.clear();
    m_cacheOrder.clear();
}

std::shared_ptr<ISurface> CSurfaceManager::getSurface(const std::string& name)
{
    return getSurface(name, 0);
}

std::shared_ptr<ISurface> CSurfaceManager::getSurface(const std::string& name, int mode)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only a wait leads to another round: it gives up the lock, so the maps may have changed and
    // are searched afresh.
    for (;;) {
        // A bound image is handed out in every mode and counts one more use.
        if (auto bound = m_bound.find(name); bound != m_bound.end()) {
            ++m_bindCounts[bound->second.get()];
            return bound->second;
        }
        // The image moves from cached to bound. m_used covers both, so the byte count stays as it
        // is.
        if (auto cached = m_cached.find(name); cached != m_cached.end()) {
            std::shared_ptr<ISurface> surface = cached->second;
            m_cached.erase(cached);
            m_cacheOrder.erase(std::remove(m_cacheOrder.begin(), m_cacheOrder.end(), name), m_cacheOrder.end());
            m_bound[name] = surface;
            m_names[surface.get()] = name;
            m_bindCounts[surface.get()] = 1;
            return surface;
        }
        // Room is made only on a miss and before the new size is known, so the load itself may
        // still take m_used over the budget.
        enforceBudgetLocked();
        auto request = findRequest(name);
        if (request != m_requests.end()) {
            // The name is queued already; asking again neither queues it twice nor waits.
            if (mode != 0)
                return nullptr;
            if (request == m_requests.begin() && m_workerRunning) {
                // The loader thread has it or takes it next: wait until it
                // leaves the front, then look again (bound, or failed).
                const ISurface* pending = request->surface.get();
                // The surface pointer identifies the request, not the name: the same name may have
                // been cancelled and queued again meanwhile.
                m_wake.wait(lock, [&] {
                    return !m_workerRunning || m_requests.empty() || m_requests.front().surface.get() != pending;
                });
                continue;
            }
            // Queued behind others, or nobody to load it: load it here.
            m_requests.erase(request);
        } else if (mode != 0) {
            if (!m_renderer)
                return nullptr;
            m_requests.push_back({name, m_renderer->createSurface(), mode == 2});
            m_wake.notify_all();
            return nullptr;
        }
        break;
    }
    if (!m_renderer || !m_imageLoaders)
        return nullptr;
    std::shared_ptr<ISurface> surface = m_renderer->createSurface();
    // loadFile returns true on failure. The mutex stays held during this load, so other callers
    // wait, and so does the loader thread when it hands over a result.
    if (!surface || m_imageLoaders->loadFile(surface, name))
        return nullptr;
    bindLocked(name, surface);
    return surface;
}

void CSurfaceManager::releaseSurface(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A queued request holds no use yet, so cancelling it leaves the counts alone.
    auto request = findRequest(name);
    if (request != m_requests.end()) {
        m_requests.erase(request);
        m_wake.notify_all();
        return;
    }
    if (auto bound = m_bound.find(name); bound != m_bound.end()) {
        // A copy of the pointer is needed: releaseLocked erases the map entry and still uses the
        // surface afterwards.
        std::shared_ptr<ISurface> surface = bound->second;
        releaseLocked(surface);
    }
}

void CSurfaceManager::releaseBySurface(const std::shared_ptr<ISurface>& surface)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    releaseLocked(surface);
}

void CSurfaceManager::releaseLocked(const std::shared_ptr<ISurface>& surface)
{
    // Surfaces the manager does not know, such as a layer's private copy, are ignored.
    auto count = m_bindCounts.find(surface.get());
    if (count == m_bindCounts.end())
        return;
    if (--count->second > 0)
        return;
    const std::string name = m_names[surface.get()];
    // Over the budget the bytes are given back at once; otherwise the image stays charged while
    // cached. With a budget of 0 any bound image with bytes is over, so nothing gets cached.
    if (overBudget()) {
        m_used -= uint64_t(surface->getByteSize());
    } else {
        m_cached[name] = surface;
        m_cacheOrder.push_back(name);
    }
    m_bound.erase(name);
    m_names.erase(surface.get());
    m_bindCounts.erase(count);
}

// The name must not be bound yet, or its bytes would be counted twice.
void CSurfaceManager::bindLocked(const std::string& name, const std::shared_ptr<ISurface>& surface)
{
    m_bound[name] = surface;
    m_names[surface.get()] = name;
    m_bindCounts[surface.get()] = 1;
    m_used += uint64_t(surface->getByteSize());
}

void CSurfaceManager::dropCached(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    dropCachedLocked(name);
}

void CSurfaceManager::dropCachedLocked(const std::string& name)
{
    auto cached = m_cached.find(name);
    if (cached == m_cached.end())
        return;
    m_used -= uint64_t(cached->second->getByteSize());
    m_cached.erase(cached);
    m_cacheOrder.erase(std::remove(m_cacheOrder.begin(), m_cacheOrder.end(), name), m_cacheOrder.end());
}

void CSurfaceManager::dropCachedSurface(const std::shared_ptr<ISurface>& surface)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [name, cached] : m_cached) {
        if (cached == surface) {
            // Copied because dropCachedLocked erases the entry that name refers to.
            const std::string found = name;
            dropCachedLocked(found);
            return;
        }
    }
}

void CSurfaceManager::clearCache()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [name, surface] : m_cached)
        m_used -= uint64_t(surface->getByteSize());
    m_cached.clear();
    m_cacheOrder.clear();
}

void CSurfaceManager::startWorker()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_workerRunning)
        return;
    m_stop = false;
    m_workerRunning = true;
    m_thread = std::thread([this] { run(); });
    if (!m_requests.empty())
        m_wake.notify_all();
}

// The flags change under the lock, but the join happens outside it: run needs the mutex to see
// m_stop and would otherwise never end. Callers waiting in getSurface wake too and load for
// themselves. Queued requests stay for a later startWorker.
void CSurfaceManager::stopWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_workerRunning = false;
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

// A decode already under way runs to its end, and run then discards its result.
void CSurfaceManager::clearLoadQueue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_wake.notify_all();
}

bool CSurfaceManager::isLoading(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return findRequest(name) != m_requests.end();
}

bool CSurfaceManager::hasPendingLoads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_requests.empty();
}

int CSurfaceManager::getBindCount(const std::shared_ptr<ISurface>& surface)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto count = m_bindCounts.find(surface.get());
    return count == m_bindCounts.end() ? 0 : count->second;
}

CSurfaceManager::SurfaceMap CSurfaceManager::getBoundSurfaces()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bound;
}

CSurfaceManager::SurfaceMap CSurfaceManager::getCachedSurfaces()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cached;
}

void CSurfaceManager::enforceBudget()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    enforceBudgetLocked();
}

uint64_t CSurfaceManager::getUsedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_used;
}

void CSurfaceManager::enforceBudgetLocked()
{
    // With a budget of 100, 150 used and cached images of 30 and 40, the first leaves 120 and the
    // second 80, where the loop stops. Bound images are not touched, so the total may stay over.
    while (overBudget() && !m_cached.empty() && !m_cacheOrder.empty()) {
        const std::string name = m_cacheOrder.front();
        m_cacheOrder.pop_front();
        auto cached = m_cached.find(name);
        if (cached == m_cached.end())
            continue;
        m_used -= uint64_t(cached->second->getByteSize());
        m_cached.erase(cached);
    }
}

std::deque<CSurfaceManager::CLoadRequest>::iterator CSurfaceManager::findRequest(const std::string& name)
{
    return std::find_if(m_requests.begin(), m_requests.end(),
                        [&](const CLoadRequest& request) { return request.name == name; });
}

void CSurfaceManager::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_wake.wait(lock, [this] { return m_stop || !m_requests.empty(); });
        while (!m_requests.empty() && !m_stop) {
            // The request is copied and stays at the front while it is decoded, so isLoading still
            // finds it and getSurface can wait for it.
            CLoadRequest request = m_requests.front();
            // At or over the budget the request is dropped without loading; a later getSurface may
            // queue it again. A negative budget becomes a huge unsigned number and never stops a
            // load.
            if (request.budgetLimited && !(m_used < uint64_t(m_budget))) {
                m_requests.pop_front();
                m_wake.notify_all();
                continue;
            }
            // Decoding runs without the lock, so that other threads can use the manager or cancel
            // this request.
            lock.unlock();
            const bool failed = !m_imageLoaders || m_imageLoaders->loadFile(request.surface, request.name);
            lock.lock();
            // A request cancelled or replaced meanwhile discards the result.
            if (!m_requests.empty() && m_requests.front().surface == request.surface) {
                m_requests.pop_front();
                if (!failed && m_bound.find(request.name) == m_bound.end())
                    bindLocked(request.name, request.surface);
            }
            // Wakes a getSurface call that waits for this request to leave the front, whether the
            // load worked or not.
            m_wake.notify_all();
        }
    }
}

} // namespace tolvane
