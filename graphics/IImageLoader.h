#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFile;
class ISurface;

// Decodes a readable file into a surface made by the renderer.
class IImageLoader {
public:
    // Largest image side the loaders accept, the surfaces' own limit: a
    // larger header fails before anything is allocated or written.
    static constexpr int MAX_IMAGE_SIDE = 16384;

    virtual ~IImageLoader() = default;
    // Appends the loader's file extensions (without the dot).
    virtual void getExtensions(std::vector<std::string>& extensions) = 0;
    // True on failure; the surface may then be left in any state.
    virtual bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) = 0;
};

} // namespace tolvane
