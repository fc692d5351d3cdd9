#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace tolvane {

class CImageLoaders;
class IGraphicsRenderer;
class ISurface;

// Keeps decoded images alive by name, loads them at once or on a loader
// thread, and caches released ones within a byte budget. Decoding needs the
// image loaders, which do not exist yet: nothing can be loaded, so binds
// give null, no request is queued and nothing is ever bound or cached.
class CSurfaceManager {
public:
    using SurfaceMap = std::unordered_map<std::string, std::shared_ptr<ISurface>>;

    CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders,
                    int32_t budget);
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;
    virtual ~CSurfaceManager() = default;

    virtual std::shared_ptr<ISurface> getSurface(const std::string& name);
    // mode 0 loads at once, 1 queues for the loader thread, 2 queues within
    // the budget; null while the image is not (yet) available.
    virtual std::shared_ptr<ISurface> getSurface(const std::string& name, int mode);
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
    virtual const SurfaceMap& getBoundSurfaces() const { return m_bound; }
    virtual const SurfaceMap& getCachedSurfaces() const { return m_cached; }
    virtual void enforceBudget();

protected:
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    std::shared_ptr<CImageLoaders> m_imageLoaders;
    int64_t m_budget;
    SurfaceMap m_bound;
    SurfaceMap m_cached;
};

} // namespace tolvane
