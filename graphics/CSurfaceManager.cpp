#include "graphics/CSurfaceManager.h"

namespace tolvane {

CSurfaceManager::CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer,
                                 std::shared_ptr<CImageLoaders> imageLoaders, int32_t budget)
    : m_renderer(std::move(renderer)), m_imageLoaders(std::move(imageLoaders)), m_budget(budget)
{
}

std::shared_ptr<ISurface> CSurfaceManager::getSurface(const std::string& name)
{
    return getSurface(name, 0);
}

std::shared_ptr<ISurface> CSurfaceManager::getSurface(const std::string&, int)
{
    return nullptr;
}

void CSurfaceManager::releaseSurface(const std::string&)
{
}

void CSurfaceManager::releaseBySurface(const std::shared_ptr<ISurface>&)
{
}

void CSurfaceManager::dropCached(const std::string&)
{
}

void CSurfaceManager::dropCachedSurface(const std::shared_ptr<ISurface>&)
{
}

void CSurfaceManager::clearCache()
{
}

void CSurfaceManager::startWorker()
{
}

void CSurfaceManager::stopWorker()
{
}

void CSurfaceManager::clearLoadQueue()
{
}

bool CSurfaceManager::isLoading(const std::string&)
{
    return false;
}

bool CSurfaceManager::hasPendingLoads()
{
    return false;
}

int CSurfaceManager::getBindCount(const std::shared_ptr<ISurface>&)
{
    return 0;
}

void CSurfaceManager::enforceBudget()
{
}

} // namespace tolvane
