#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFile;
class ISound;

class ISoundLoader {
public:
    virtual ~ISoundLoader() = default;
    // Replaces the list with the extensions (without the dot) it claims.
    virtual void getExtensions(std::vector<std::string>& extensions) = 0;
    // Decodes the open file; false on success (out holds the sound), true on
    // failure (out is reset).
    virtual bool load(std::shared_ptr<ISound>& out, std::shared_ptr<CFile> file) = 0;
};

} // namespace tolvane
