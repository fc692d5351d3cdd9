#pragma once

// What the image loader fuzz targets share: a readable file over the input
// bytes and surfaces that refuse images larger than a megapixel, so
// that a header's claimed size cannot exhaust the fuzzer's memory.
#include "foundation/CFile.h"
#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/IGraphicsRenderer.h"
#include "tests/graphics/MemoryRenderer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace tolvane::fuzz {

class InputFile : public CFile {
public:
    InputFile(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t read(void* buffer, size_t n) override
    {
        n = std::min(n, m_size - m_position);
        if (n == 0)
            return 0;
        std::memcpy(buffer, m_data + m_position, n);
        m_position += n;
        return n;
    }
    int seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m_position) : int64_t(m_size);
        if (base + offset < 0)
            return -1;
        m_position = size_t(std::min<int64_t>(base + offset, int64_t(m_size)));
        return 0;
    }
    int64_t tell() override { return int64_t(m_position); }
    int64_t getSize() override { return int64_t(m_size); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

class CappedSurface : public CSurface {
public:
    explicit CappedSurface(int64_t maxPixels = 1024 * 1024) : m_maxPixels(maxPixels) {}
    bool allocate(int width, int height, int format, uint32_t flags) override
    {
        if (int64_t(width) * int64_t(height) > m_maxPixels)
            return true;
        return CSurface::allocate(width, height, format, flags);
    }

private:
    int64_t m_maxPixels;
};

// The tests' memory renderer, making surfaces that refuse huge sizes.
inline std::shared_ptr<test::MemoryRenderer> makeFuzzRenderer()
{
    auto renderer = std::make_shared<test::MemoryRenderer>();
    renderer->makeSurface = [] { return std::make_shared<CappedSurface>(); };
    return renderer;
}

} // namespace tolvane::fuzz
