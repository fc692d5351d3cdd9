#pragma once

#include "media/ISoundLoader.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFileFactory;

// The registry of sound decoders: opens a sound file by name through the
// file factory and picks the decoder by extension, then by trying each.
class CSoundLoaders : public ISoundLoader {
public:
    explicit CSoundLoaders(std::shared_ptr<CFileFactory> fileFactory);

    // Leaves the list untouched: the registry claims no extension itself.
    void getExtensions(std::vector<std::string>& extensions) override;
    // Tries every registered loader on the open file in order.
    bool load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file) override;

    // True for an empty loader; one already registered is not added twice.
    virtual bool addLoader(std::shared_ptr<ISoundLoader> loader);
    // True when no decoder accepted the file: the name as it is (by its
    // extension, then by content), then the name with each claimed extension.
    virtual bool loadFile(std::shared_ptr<ISound>& out, const std::string& name);

    const std::vector<std::shared_ptr<ISoundLoader>>& getLoaders() const { return m_loaders; }

protected:
    std::shared_ptr<CFileFactory> m_fileFactory;
    std::vector<std::shared_ptr<ISoundLoader>> m_loaders;
};

} // namespace tolvane
