#pragma once

#include "foundation/CFileFactory.h"
#include "graphics/CImageLoaders.h"
#include "graphics/IImageLoader.h"
#include "graphics/ISurface.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tolvane::test {

// Image files that exist by name: "WxH" is a W x H image of 0x80402010,
// "WxH:AARRGGBB" one of that colour (a name with ":1" after the size is
// opaque, format 1); "missing..." names do not exist.
class SizeFile : public CFile {
public:
    bool open(const std::string& name) override
    {
        if (name.rfind("missing", 0) == 0)
            return true;
        m_fileName = name;
        return false;
    }
};

class SizeFileFactory : public CFileFactory {
public:
    std::shared_ptr<CFile> create() override { return std::make_shared<SizeFile>(); }
};

class SizeLoader : public IImageLoader {
public:
    void getExtensions(std::vector<std::string>&) override {}
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override
    {
        int width = 1, height = 1, format = 2;
        unsigned colour = 0x80402010u;
        const std::string& name = file->getFileName();
        if (std::sscanf(name.c_str(), "%dx%d", &width, &height) != 2)
            return true;
        if (size_t colon = name.find(':'); colon != std::string::npos) {
            std::sscanf(name.c_str() + colon + 1, "%x", &colour);
            if (name.find(":1:") != std::string::npos) {
                format = 1;
                std::sscanf(name.c_str() + colon + 3, "%x", &colour);
            }
        }
        if (surface->allocate(width, height, format, 0))
            return true;
        surface->lock();
        surface->fill(colour);
        return false;
    }
};

inline std::shared_ptr<CImageLoaders> sizeImageLoaders()
{
    auto loaders = std::make_shared<CImageLoaders>(std::make_shared<SizeFileFactory>());
    loaders->addLoader(std::make_shared<SizeLoader>());
    return loaders;
}

} // namespace tolvane::test
