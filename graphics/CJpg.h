#pragma once

#include "graphics/IImageLoader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane {

class CFile;
class ISurface;

// JPEG through libjpeg: colour images become format 1 (format 2 with an
// alpha image), grey ones format 0. Decoding uses the fast integer DCT
// without fancy upsampling, the settings motion-image frames were made for.
class CJpg : public IImageLoader {
public:
    static std::shared_ptr<CJpg> create() { return std::make_shared<CJpg>(); }

    CJpg() = default;
    ~CJpg() override;
    CJpg(const CJpg&) = delete;
    CJpg& operator=(const CJpg&) = delete;

    // "jpg", "jpeg", "JPG", "JPEG".
    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // A colour JPEG and an optional alpha JPEG of the same size (whose grey
    // values become the alpha bytes); true on failure, and a size mismatch
    // fails before the surface is touched.
    virtual bool decode(const std::shared_ptr<ISurface>& surface, const uint8_t* colour, size_t colourSize,
                        const uint8_t* alpha, size_t alphaSize);
    // Encodes the surface (colour formats as RGB, format 0 as grey) into
    // out, resized to the encoded bytes; the encoded size, 0 on failure.
    virtual size_t save(const std::shared_ptr<ISurface>& surface, std::vector<uint8_t>& out, int quality);
    // Bytes held for alpha images: at most the largest accepted picture's pixels.
    size_t getAlphaScratchCapacity() const { return m_scratchCapacity; }

private:
    // Alpha bytes of the last alpha image, kept between frames.
    uint8_t* m_scratch = nullptr;
    size_t m_scratchCapacity = 0;
};

} // namespace tolvane
