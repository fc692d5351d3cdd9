#pragma once

#include "graphics/IImageLoader.h"

namespace tolvane {

class CFileFactory;

// The stage's loader registry: every image the scenario names is opened
// through it, from the main thread and the surface loader thread alike.
class CImageLoaders : public IImageLoader {
public:
    explicit CImageLoaders(std::shared_ptr<CFileFactory> fileFactory);
    ~CImageLoaders() override;

    // Appends nothing: the registry has no extensions of its own.
    void getExtensions(std::vector<std::string>& extensions) override;
    // The first registered loader that succeeds; true when none does.
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // True for a null loader; a loader already registered is not added twice.
    virtual bool addLoader(std::shared_ptr<IImageLoader> loader);
    // The name as given (by its extension first, then every loader), then
    // the name with each loader's extensions appended; true when nothing loads.
    virtual bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name);

    const std::vector<std::shared_ptr<IImageLoader>>& getLoaders() const { return m_loaders; }

private:
    std::shared_ptr<CFileFactory> m_fileFactory;
    std::vector<std::shared_ptr<IImageLoader>> m_loaders;
};

} // namespace tolvane
