/*
 * Finds a decoder for a sound by asking the registered loaders in the order they were added.
 * loadFile settles which file to open and which loaders to prefer, and load offers an open file to
 * all of them. Throughout, the bool results mean failure when true, so a negated call is the
 * success path.
 */
#include "media/CSoundLoaders.h"

#include "foundation/CFile.h"
#include "foundation/CFileFactory.h"
#include "foundation/CFileName.h"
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
    if (!file)
        return true;
    for (const auto& loader : m_loaders) {
        if (!loader->load(out, file))
            return false;
        // A loader that refused may have read part of the file, so the next one starts from the
        // beginning again.
        file->seek(0, 0);
    }
    out.reset();
    return true;
}

bool CSoundLoaders::addLoader(std::shared_ptr<ISoundLoader> loader)
{
    if (!loader)
        return true;
    // Compares pointers, so the same loader object is kept once, and adding it again still reports
    // success.
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end())
        m_loaders.push_back(std::move(loader));
    return false;
}

bool CSoundLoaders::loadFile(std::shared_ptr<ISound>& out, const std::string& name)
{
    out.reset();
    if (!m_fileFactory)
        return true;
    std::shared_ptr<CFile> file = m_fileFactory->create();
    if (!file)
        return true;
    std::vector<std::string> extensions;
    if (!file->open(name)) {
        // The loader that claims the name's extension first, then every
        // loader on the content.
        const std::string extension = CFileName(name).getExtension();
        // A name without an extension goes straight to the attempt by content.
        if (!extension.empty()) {
            for (const auto& loader : m_loaders) {
                loader->getExtensions(extensions);
                if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
                    continue;
                if (!loader->load(out, file))
                    return false;
                file->seek(0, 0);
            }
        }
        if (!load(out, file))
            return false;
    }
    // The name with each claimed extension added, in order.
    for (const auto& loader : m_loaders) {
        loader->getExtensions(extensions);
        for (const auto& extension : extensions) {
            // With the name "theme" and a claimed extension "ogg" this tries "theme.ogg". A file
            // that does not open moves on to the next extension.
            if (file->open(name + "." + extension))
                continue;
            if (!loader->load(out, file))
                return false;
        }
    }
    // A loader that refused may have left something in out; a failed load always hands back an
    // empty pointer.
    out.reset();
    return true;
}

} // namespace tolvane
