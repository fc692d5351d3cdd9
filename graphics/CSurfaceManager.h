#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace tolvane {

class CImageLoaders;
class IGraphicsRenderer;
class ISurface;

// Keeps decoded images alive by name, loads them at once or on a loader
// thread, and caches released ones within a byte budget. The loader thread
// decodes into CPU memory only, into surfaces the requesting thread made;
// a surface is handed over complete under the manager's lock.
class CSurfaceManager {
public:
    using SurfaceMap = std::unordered_map<std::string, std::shared_ptr<ISurface>>;

    // A negative budget means no limit; 0 caches nothing.
    CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders,
                    int32_t budget);
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;
    virtual ~CSurfaceManager();

    virtual std::shared_ptr<ISurface> getSurface(const std::string& name);
    // mode 0 loads at once, 1 queues for the loader thread, 2 queues within
    // the budget; null while the image is not (yet) available.
    virtual std::shared_ptr<ISurface> getSurface(const std::string& name, int mode);
    // Cancels a queued request for the name, or unbinds the image once.
    virtual void releaseSurface(const std::string& name);
    virtual void releaseBySurface(const std::shared_ptr<ISurface>& surface);
    virtual void dropCached(const std::string& name);
    virtual void dropCachedSurface(const std::shared_ptr<ISurface>& surface);
    virtual void clearCache();
    virtual void startWorker();
    virtual void stopWorker();
    virtual void clearLoadQueue();
    virtual bool isLoading(const std::string& name);
    virtual bool hasPendingLoads();
    virtual int getBindCount(const std::shared_ptr<ISurface>& surface);
    // Copies taken under the lock: the loader thread may bind meanwhile.
    virtual SurfaceMap getBoundSurfaces();
    virtual SurfaceMap getCachedSurfaces();
    // Evicts cached images, oldest release first, while over the budget.
    virtual void enforceBudget();

    // Bytes of the bound and cached images.
    uint64_t getUsedBytes();

protected:
    struct CLoadRequest {
        std::string name;
        std::shared_ptr<ISurface> surface;
        bool budgetLimited;
    };

    void run();
    bool overBudget() const { return m_used > uint64_t(m_budget); }
    void enforceBudgetLocked();
    void releaseLocked(const std::shared_ptr<ISurface>& surface);
    void bindLocked(const std::string& name, const std::shared_ptr<ISurface>& surface);
    void dropCachedLocked(const std::string& name);
    std::deque<CLoadRequest>::iterator findRequest(const std::string& name);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_workerRunning = false;
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CImageLoaders> m_imageLoaders;
    // The setting sign-extended, compared as unsigned: negative is no limit.
    int64_t m_budget;
    uint64_t m_used = 0;
    SurfaceMap m_bound;
    std::unordered_map<const ISurface*, std::string> m_names;
    std::unordered_map<const ISurface*, int> m_bindCounts;
    SurfaceMap m_cached;
    std::deque<std::string> m_cacheOrder;
    std::deque<CLoadRequest> m_requests;
};

} // namespace tolvane
