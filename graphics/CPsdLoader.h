#pragma once

#include "graphics/IImageLoader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFile;
class IGraphicsRenderer;
class ILayer;
class ISurface;

// Photoshop documents of 8-bit RGB: the composite image as an image loader,
// and each layer record as a layer of the renderer. Layer masks are not read.
class CPsdLoader : public IImageLoader {
public:
    struct CLayerEntry {
        std::string name;
        std::shared_ptr<ILayer> layer;
    };

    // With unmatte set, colour the document stores blended against white
    // is restored where alpha is partial.
    explicit CPsdLoader(bool unmatte = true) : m_unmatte(unmatte) {}
    static std::shared_ptr<CPsdLoader> create(bool unmatte = true) { return std::make_shared<CPsdLoader>(unmatte); }
    ~CPsdLoader() override = default;

    // "psd", "PSD".
    void getExtensions(std::vector<std::string>& extensions) override;
    // The composite: format 1 for 3 channels, 2 for 4. True on failure; the
    // surface may then be allocated and partly filled.
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // One entry per layer record, in record order, with its position,
    // opacity, blend mode and name; width and height receive the
    // document's size. True on failure, with no entries.
    virtual bool loadLayers(std::vector<CLayerEntry>& entries, int& width, int& height,
                            const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer);

private:
    // The alpha rules of both readers: without alpha, or with alpha 0
    // everywhere, the image is opaque; otherwise partial alpha is unmatted.
    void finishAlpha(ISurface& surface, bool hasAlpha) const;

    bool m_unmatte;
};

} // namespace tolvane
