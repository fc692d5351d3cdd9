#include "media/CSoundLoaders.h"

#include "media/ISound.h"

#include <algorithm>

namespace tolvane {

CSoundLoaders::CSoundLoaders(std::shared_ptr<CFileFactory> fileFactory) : m_fileFactory(std::move(fileFactory))
{
}

void CSoundLoaders::getExtensions(std::vector<std::string>&)
{
}

bool CSoundLoaders::load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file)
{
    // Rewinding the file between loaders joins with the file layer.
    for (const auto& loader : m_loaders) {
        if (!loader->load(out, file))
            return false;
    }
    out.reset();
    return true;
}

bool CSoundLoaders::addLoader(std::shared_ptr<ISoundLoader> loader)
{
    if (!loader)
        return true;
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end())
        m_loaders.push_back(std::move(loader));
    return false;
}

bool CSoundLoaders::loadFile(std::shared_ptr<ISound>& out, const std::string&)
{
    out.reset();
    return true;
}

} // namespace tolvane
