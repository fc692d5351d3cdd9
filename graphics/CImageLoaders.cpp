/*
 * Finds a loader that can decode an image, and a file name under which the image opens. The
 * loaders are tried in the order they were added, and the first success ends the search. Here, as
 * in the loaders and CFile::open, true means failure.
 */
#include "graphics/CImageLoaders.h"

#include "foundation/CFileFactory.h"
#include "foundation/CFileName.h"

#include <algorithm>

namespace tolvane {

CImageLoaders::CImageLoaders(std::shared_ptr<CFileFactory> fileFactory) : m_fileFactory(std::move(fileFactory)) {}

CImageLoaders::~CImageLoaders() = default;

void CImageLoaders::getExtensions(std::vector<std::string>&) {}

bool CImageLoaders::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file)
{
    for (const auto& loader : m_loaders) {
        if (!loader->load(surface, file))
            return false;
    }
    return true;
}

bool CImageLoaders::addLoader(std::shared_ptr<IImageLoader> loader)
{
    if (!loader)
        return true;
    // Compared by pointer: two separate loaders of the same class are both kept.
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end())
        m_loaders.push_back(std::move(loader));
    return false;
}

bool CImageLoaders::loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name)
{
    if (!m_fileFactory)
        return true;
    std::shared_ptr<CFile> file = m_fileFactory->create();
    if (!file)
        return true;
    std::vector<std::string> extensions;
    if (!file->open(name)) {
        const std::string extension = CFileName(name).getExtension();
        if (!extension.empty()) {
            // Loaders that list the name's extension, compared with case, go first; load then
            // tries them all, since a file may hold another format than its name says.
            for (const auto& loader : m_loaders) {
                extensions.clear();
                loader->getExtensions(extensions);
                if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
                    continue;
                if (!loader->load(surface, file))
                    return false;
            }
        }
        if (!load(surface, file))
            return false;
    }
    // Reached when the plain name did not open or nothing could decode it: "bg" is then tried as
    // "bg.jpg" if a loader lists "jpg".
    for (const auto& loader : m_loaders) {
        extensions.clear();
        loader->getExtensions(extensions);
        for (const std::string& extension : extensions) {
            if (file->open(name + "." + extension))
                continue;
            if (!loader->load(surface, file))
                return false;
        }
    }
    file->close();
    return true;
}

} // namespace tolvane
