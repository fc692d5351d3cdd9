#pragma once

#include "graphics/IImageLoader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFile;
class ISurface;

// PNG through libpng: decodes every colour type and depth into the three
// surface formats, writes captures, and reads a file's text chunks.
class CPng : public IImageLoader {
public:
    static std::shared_ptr<CPng> create() { return std::make_shared<CPng>(); }

    ~CPng() override = default;
    // "png", "PNG".
    void getExtensions(std::vector<std::string>& extensions) override;
    // Grey becomes format 0, RGB and palette without transparency format 1,
    // the rest format 2; 16-bit samples keep their high byte. True on failure.
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // Keyword to text of the file's tEXt chunks, a later one replacing an
    // earlier one; true on failure (no signature, a chunk running past the
    // end of the file, no IEND).
    virtual bool loadComments(const std::shared_ptr<CFile>& file, std::map<std::string, std::string>& comments);
    // Encodes the surface (format 1 as RGB, 2 as RGBA, 0 as grey, 8 bits)
    // into out, which is emptied first and keeps its capacity; level is
    // zlib's (-1 its default); one tEXt chunk per entry. True on failure.
    virtual bool save(const std::shared_ptr<ISurface>& surface, std::vector<uint8_t>& out, int level,
                      const std::map<std::string, std::string>& texts);
    virtual bool savePlain(const std::shared_ptr<ISurface>& surface, std::vector<uint8_t>& out, int level);
};

} // namespace tolvane
